/*
 * Registers the six terminal commands on the Terminal lane in sync mode, turning JSON arguments
 * into calls on the shared PtyManager. Each handler fails with the argument reader's error on a
 * missing or mistyped field, and answers null where the call returns nothing.
 */
#include "pty/commands.hpp"

namespace korvel {
namespace {

Answer null_or_error(const Result<void>& r) {
  if (!r) return fail(r.error());
  return json(nullptr);
}

}  // namespace

void add_pty_commands(CommandTable& table, const std::shared_ptr<PtyManager>& ptys) {
  auto add = [&](const char* name, Handler handler) {
    table.add(Command{name, Mode::Sync, Lane::Terminal, std::move(handler)});
  };

  add("pty_spawn", [ptys](const Args& a) -> Answer {
    auto options = a.record("options", parse_spawn_options);
    if (!options) return fail(options.error());
    auto id = ptys->pty_spawn(*options);
    if (!id) return fail(id.error());
    return json(*id);
  });
  // Registered with a reply callback in place of a handler, so the answer goes out only once the
  // manager reports every byte written: later from a drain thread, or before pty_write returns.
  table.add(Command{"pty_write", Mode::Sync, Lane::Terminal, nullptr, [ptys](const Args& a, Reply reply) {
                      auto id = a.string("id");
                      if (!id) return reply(fail(id.error()));
                      auto data = a.string("data");
                      if (!data) return reply(fail(data.error()));
                      ptys->pty_write(*id, *data, [reply = std::move(reply)](Result<void> r) {
                        reply(r ? Answer(json(nullptr)) : Answer(fail(r.error())));
                      });
                    }});
  add("pty_resize", [ptys](const Args& a) -> Answer {
    auto id = a.string("id");
    if (!id) return fail(id.error());
    // Zero passes here, since the manager raises each size to at least 1.
    auto cols = a.u16("cols");
    if (!cols) return fail(cols.error());
    auto rows = a.u16("rows");
    if (!rows) return fail(rows.error());
    return null_or_error(ptys->pty_resize(*id, *cols, *rows));
  });
  add("pty_kill", [ptys](const Args& a) -> Answer {
    auto id = a.string("id");
    if (!id) return fail(id.error());
    // Answers null even when no session has this id, because pty_kill then returns quietly.
    ptys->pty_kill(*id);
    return json(nullptr);
  });
  add("pty_list", [ptys](const Args&) -> Answer { return json(ptys->pty_list()); });
  add("pty_usage", [ptys](const Args& a) -> Answer {
    auto id = a.string("id");
    if (!id) return fail(id.error());
    auto usage = ptys->pty_usage(*id);
    if (!usage) return fail(usage.error());
    return to_json(*usage);
  });
}

}  // namespace korvel
