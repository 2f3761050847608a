#pragma once
// The voice commands: recording, transcription, engine status and install.
#include <memory>

#include "bridge/dispatcher.hpp"
#include "local_stt/capture.hpp"

namespace korvel {

void add_voice_commands(CommandTable& table);
// With a given state (and its audio backend); tests feed samples through it.
void add_voice_commands(CommandTable& table, std::shared_ptr<stt::VoiceState> state);

}  // namespace korvel
