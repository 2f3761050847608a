#pragma once
// Delivers the core's events to one window's page. Emitting threads only queue; the GTK thread sends the
// queue as one script per batch, and starts the next batch when the page has run the previous one, so a
// flooding terminal becomes fewer, larger batches instead of a backlog of scripts.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "bridge/events.hpp"
#include "bridge/wire.hpp"

namespace korvel::desktop {

class PageSink : public EventListener, public std::enable_shared_from_this<PageSink> {
 public:
  explicit PageSink(WebKitWebView* view) : view_(view) {}

  void on_event(const EventPtr& event, DeliveryTicket ticket) override;
  // An event for this page only (drag and drop, the close request), from the GTK thread.
  void post_local(std::string name, std::string payload_json);

  // GTK thread. From `flow` on, gated output stays counted against its session until the page
  // acknowledges it; a new page, or the window's end, gives everything back.
  void enable_flow(bool on);
  void ack(const std::string& name, std::uint64_t count);
  void reset_page();
  void close();

 private:
  struct Pending {
    EventPtr event;
    DeliveryTicket ticket;
  };
  struct Batch;

  void schedule();
  static gboolean on_idle(gpointer data);
  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data);
  void flush();

  std::mutex mutex_;  // guards queue_, scheduled_, closed_
  std::deque<Pending> queue_;
  bool scheduled_ = false;  // an idle or a batch in the page is pending; it will look at the queue again
  bool closed_ = false;

  // GTK thread only.
  WebKitWebView* view_;
  wire::AckLedger<DeliveryTicket> ledger_;
};

}  // namespace korvel::desktop
