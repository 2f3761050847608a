#include "desktop/page_sink.hpp"

#include <string_view>

#include <spdlog/spdlog.h>

namespace korvel::desktop {
namespace {

// A batch larger than this waits for the next round, so one script never holds the page for long.
constexpr std::size_t kBatchBytes = 1 << 20;

}  // namespace

struct PageSink::Batch {
  std::shared_ptr<PageSink> sink;
  // Given back once the page has run the script, except gated output under flow control, which the page
  // acknowledges itself; a script that failed delivered nothing, so nothing of it is held.
  std::vector<Pending> items;
};

void PageSink::on_event(const EventPtr& event, DeliveryTicket ticket) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back({event, std::move(ticket)});
    if (scheduled_) return;
    scheduled_ = true;
  }
  schedule();
}

void PageSink::post_local(std::string name, std::string payload_json) {
  on_event(std::make_shared<const Event>(Event{std::move(name), std::move(payload_json), nullptr, 0}), {});
}

void PageSink::schedule() {
  // Safe from any thread; the source holds the sink alive until it runs. Default priority rather than idle:
  // a keystroke's echo must not wait behind redraws, and a flood is already paced by one batch in flight.
  g_idle_add_full(G_PRIORITY_DEFAULT, &PageSink::on_idle, new std::shared_ptr<PageSink>(shared_from_this()),
                  [](gpointer p) { delete static_cast<std::shared_ptr<PageSink>*>(p); });
}

gboolean PageSink::on_idle(gpointer data) {
  (*static_cast<std::shared_ptr<PageSink>*>(data))->flush();
  return G_SOURCE_REMOVE;
}

void PageSink::flush() {
  std::deque<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !view_ || queue_.empty()) {
      scheduled_ = false;
      queue_.clear();
      return;
    }
    // The terminals take turns within each batch: a keystroke's echo goes in the next one, not after
    // every flood queued before it.
    taken = wire::take_fair_batch(
        queue_, kBatchBytes, [](const Pending& p) { return p.event->payload.size() + 64; },
        [](const Pending& p) { return wire::delivery_key(p.event->name); });
  }
  auto* batch = new Batch{shared_from_this(), {}};
  std::string script = "window.__korvelBridge&&window.__korvelBridge.deliver([";
  bool first = true;
  for (auto& item : taken) {
    const Event& e = *item.event;
    if (!first) script += ',';
    first = false;
    // Event names are letters, digits and "-/:_" only, so they need no escaping.
    script += "[\"";
    script += e.name;
    script += "\",";
    script += e.payload;
    script += ']';
    if (e.gated()) ledger_.sent(e.name);
    batch->items.push_back(std::move(item));
  }
  script += "])";
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, &PageSink::on_evaluated, batch);
}

void PageSink::on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Batch> batch(static_cast<Batch*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  PageSink& sink = *batch->sink;
  if (error) {
    spdlog::debug("events not delivered to the page: {}", error->message);
    g_error_free(error);
  }
  for (auto& [event, ticket] : batch->items) {
    if (!event->gated()) continue;
    if (error) sink.ledger_.lost(event->name);
    else sink.ledger_.delivered(event->name, std::move(ticket));
  }
  batch->items.clear();
  sink.flush();
}

void PageSink::enable_flow(bool on) { ledger_.enable(on); }

void PageSink::ack(const std::string& name, std::uint64_t count) { ledger_.ack(name, count); }

void PageSink::reset_page() { ledger_.enable(false); }

void PageSink::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  view_ = nullptr;
  ledger_.enable(false);
}

}  // namespace korvel::desktop
