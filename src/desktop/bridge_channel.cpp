// The bridge channel: the page's messages through WebKit's script message handler, one reply per message.
#include <memory>

#include <spdlog/spdlog.h>

#include "bridge/wire.hpp"
#include "desktop/gobject.hpp"
#include "desktop/host_internal.hpp"
#include "desktop/shell_commands.hpp"

namespace korvel::desktop {
namespace {

// Runs in the top frame of every bridged page before its own scripts. Events arrive as one call per batch;
// the page's transport (and a test) subscribe to them. Commands go through the script message handler.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__korvelBridge) return;
  const subscribers = new Set();
  Object.defineProperty(window, '__korvelBridge', { value: Object.freeze({
    deliver(batch) {
      for (const [name, payload] of batch)
        for (const fn of [...subscribers]) { try { fn(name, payload); } catch (e) { console.error(e); } }
    },
    subscribe(fn) { subscribers.add(fn); return () => subscribers.delete(fn); },
  }) });
})();)JS";

// A reply owed to a page: kept until the command answers, on whichever thread that happens.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void finish(const Answer& answer) {
    const std::string text = wire::reply_text(answer);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// The bridge: {type: invoke|emit|ack|flow, ...} as JSON text, answered with {ok, value|error} as text.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
  auto& w = *static_cast<Window*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // Only Korvel's own page, never a page the view was somehow taken to.
  const gchar* uri = webkit_web_view_get_uri(w.view);
  if (!w.bridged || !uri || !is_page_url(uri)) {
    pending->finish(fail("the bridge is not available to this page"));
    return TRUE;
  }
  std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr,
                                                  &g_free);
  auto message = wire::parse(text ? std::string_view(text.get()) : std::string_view(), wire::Ids::Ignored);
  text.reset();
  if (auto* invoke = std::get_if<wire::Invoke>(&message)) {
    if (invoke->cmd.starts_with("plugin:")) {
      pending->finish(run_shell_command(*w.host, w, invoke->cmd, invoke->args));
    } else {
      w.host->core().dispatcher().dispatch(std::move(invoke->cmd), std::move(invoke->args), [pending](Answer answer) {
        run_on_main([pending, answer = std::move(answer)] { pending->finish(answer); });
      });
    }
  } else if (auto* emit = std::get_if<wire::Emit>(&message)) {
    w.host->core().events().emit(emit->name, emit->payload);
    pending->finish(json());
  } else if (auto* flow = std::get_if<wire::Flow>(&message)) {
    w.sink->enable_flow(flow->ack);
    pending->finish(json());
  } else if (auto* ack = std::get_if<wire::Ack>(&message)) {
    w.sink->ack(ack->name, ack->count);
    pending->finish(json());
  } else if (auto* refusal = std::get_if<wire::Refusal>(&message)) {
    pending->finish(fail(std::move(refusal->error)));
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, Window& w) {
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "korvel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::korvel", G_CALLBACK(on_bridge_message), &w);
}

}  // namespace korvel::desktop
