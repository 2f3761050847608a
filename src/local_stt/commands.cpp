/*
 * Registers the four voice commands; the two recording commands capture the same VoiceState, so
 * the stop command sees what the start command began.
 */
#include "local_stt/commands.hpp"

#include <exception>

#include "local_stt/installer.hpp"
#include "local_stt/whisper.hpp"

namespace korvel {

void add_voice_commands(CommandTable& table) {
  // The default recorder uses the PortAudio backend; the overload below accepts any state, such as
  // one built on a test backend.
  add_voice_commands(table, std::make_shared<stt::VoiceState>(stt::make_portaudio_backend()));
}

void add_voice_commands(CommandTable& table, std::shared_ptr<stt::VoiceState> state) {
  table.add({"voice_start_recording", Mode::Sync, Lane::Main, [state](const Args&) -> Answer {
               if (auto started = stt::start_recording(*state); !started) return fail(started.error());
               return json(nullptr);
             }});
  // Runs on the task pool: the 50 ms settle, the engine run and its wait all stay off the event loop.
  table.add({"voice_stop_and_transcribe", Mode::Async, Lane::Main, [state](const Args&) -> Answer {
               // The recording is finished before the engine and model are looked up, so if either
               // is missing the audio is already consumed and lost.
               auto wav = stt::finish_recording(*state);
               if (!wav) return fail(wav.error());
               auto engine = stt::find_engine();
               if (!engine) return fail(std::string(stt::kEngineNotFound));
               auto model = stt::find_model();
               if (!model) return fail(std::string(stt::kModelNotFound));
               try {
                 auto text = stt::transcribe_wav(*engine, *model, *wav);
                 if (!text) return fail(text.error());
                 return json(*text);
               } catch (const std::exception& e) {
                 return fail(std::string(stt::kTaskFailed) + e.what());
               }
             }});
  // Status and install capture no state, so they work whether or not a recording is running.
  table.add({"voice_status", Mode::Sync, Lane::Main,
             [](const Args&) -> Answer { return stt::status_json(stt::build_status()); }});
  table.add({"voice_install_local_stt", Mode::Async, Lane::Main, [](const Args&) -> Answer {
               auto status = stt::install_local_stt();
               if (!status) return fail(status.error());
               return stt::status_json(*status);
             }});
}

}  // namespace korvel
