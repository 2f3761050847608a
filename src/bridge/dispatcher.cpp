/*
 * Keeps the named commands and runs each call on a worker thread picked by its mode and lane.
 * dispatch looks the command up, bundles it with its name, arguments and reply into a Job and
 * pushes that onto one of four queues. Each queue's workers pop jobs in order and run them,
 * turning a handler's exception into an error answer. The terminal, main and network queues get
 * one worker each, so their jobs run one at a time in arrival order, while the async queue may
 * have several. stop marks every queue stopping, and its workers exit once the queued jobs are
 * drained.
 */
#include "bridge/dispatcher.hpp"

#include <future>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace korvel {

void CommandTable::add(Command command) {
  // The name is copied first because the same call moves the command, which would leave
  // command.name empty; adding a name already present replaces the earlier command.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

// Names come back in the unordered map's order, which is unspecified.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

Dispatcher::Dispatcher(std::shared_ptr<const CommandTable> table, unsigned async_threads) : table_(std::move(table)) {
  start(terminal_, 1);
  start(main_, 1);
  start(network_, 1);
  // Zero is raised to one so async commands still have a worker.
  start(async_, async_threads == 0 ? 1 : async_threads);
}

Dispatcher::~Dispatcher() { stop(); }

void Dispatcher::start(Queue& queue, unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) queue.workers.emplace_back([&queue] { work(queue); });
}

void Dispatcher::stop() {
  // Every queue is marked stopping before any is joined, so all four drain at the same time.
  for (Queue* q : {&terminal_, &main_, &network_, &async_}) {
    {
      std::lock_guard lock(q->mutex);
      q->stopping = true;
    }
    q->cv.notify_all();
  }
  for (Queue* q : {&terminal_, &main_, &network_, &async_}) {
    // The joinable check and the clear let a second stop, such as the destructor's after an
    // explicit one, do nothing.
    for (auto& t : q->workers)
      if (t.joinable()) t.join();
    q->workers.clear();
  }
}

// Takes the job only when it is queued; a refused job stays with the caller to answer.
bool Dispatcher::push(Queue& queue, Job& job) {
  {
    std::lock_guard lock(queue.mutex);
    // A refused job is not moved from, so the caller still holds its reply.
    if (queue.stopping) return false;
    queue.jobs.push_back(std::move(job));
  }
  queue.cv.notify_one();
  return true;
}

void Dispatcher::work(Queue& queue) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(queue.mutex);
      queue.cv.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
      // Stopping alone does not end the loop: the worker keeps taking jobs until the queue is
      // empty.
      if (queue.jobs.empty()) return;  // stopping, and everything queued has been answered
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    run(job);
  }
}

void Dispatcher::run(Job& job) {
  Answer answer;
  try {
    Args args(job.name, job.args);
    if (job.command->deferred) {
      // The reply goes to the deferred handler, which answers it later; returning frees this lane
      // at once.
      job.command->deferred(args, std::move(job.reply));
      return;
    }
    answer = job.command->handler(args);
  } catch (const std::exception& e) {
    spdlog::error("command {} failed unexpectedly: {}", job.name, e.what());
    answer = fail(fmt::format("internal error in {}: {}", job.name, e.what()));
  }
  try {
    // A failing reply is only logged, so the worker thread does not die from it.
    job.reply(std::move(answer));
  } catch (const std::exception& e) {
    spdlog::error("answer to {} could not be delivered: {}", job.name, e.what());
  }
}

void Dispatcher::dispatch(std::string name, json args, Reply reply) {
  const Command* command = table_->find(name);
  if (!command) {
    reply(fail(command_not_found_text(name)));
    return;
  }
  // Async mode ignores the lane entirely.
  Queue& queue = command->mode == Mode::Async       ? async_
                 : command->lane == Lane::Terminal  ? terminal_
                 : command->lane == Lane::Network   ? network_
                                                    : main_;
  Job job{command, std::move(name), std::move(args), std::move(reply)};
  if (!push(queue, job)) job.reply(fail("Korvel is shutting down"));
}

Answer Dispatcher::call(std::string name, json args) {
  // The promise sits behind a shared_ptr because std::function needs a copyable callable and a
  // promise can only be moved.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatch(std::move(name), std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace korvel
