#pragma once
// The command table and its dispatcher. Transports (serve mode, the desktop window) hand in a name, a JSON
// argument object and a way to answer; everything else is decided here.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/args.hpp"

namespace korvel {

using json = nlohmann::ordered_json;
using Answer = Result<json>;
using Reply = std::function<void(Answer)>;
using Handler = std::function<Answer(const Args&)>;
// A handler that answers later, from any thread, exactly once (a terminal write waiting for the child to
// read). Its lane moves on as soon as it returns.
using DeferredHandler = std::function<void(const Args&, Reply)>;

// A handler that reads the arguments named by `keys` as `Ts`, in order (the first failure answers), and
// passes them to `fn`.
template <class... Ts, class Fn>
Handler typed(std::array<std::string_view, sizeof...(Ts)> keys, Fn fn) {
  return [keys, fn = std::move(fn)](const Args& a) -> Answer {
    auto values = a.all<Ts...>(keys);
    if (!values) return fail(values.error());
    return std::apply(fn, std::move(*values));
  };
}

// Synchronous commands keep arrival order within their lane. Terminal commands have a lane of their own so
// that keystrokes and resizes never wait behind a push, a pull or a large file; commands that wait on the
// network (pull, push) have one so that the file explorer, memory and the rest of git never wait on a remote.
enum class Lane { Terminal, Main, Network };
enum class Mode { Sync, Async };

struct Command {
  std::string name;
  Mode mode = Mode::Sync;
  Lane lane = Lane::Main;
  Handler handler;
  DeferredHandler deferred;  // used instead of `handler` when set
};

class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Command> commands_;
};

std::string command_not_found_text(std::string_view name);

class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<const CommandTable> table, unsigned async_threads = 4);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Never blocks on the command itself; `reply` runs exactly once, on a worker thread (or at once for an
  // unknown name).
  void dispatch(std::string name, json args, Reply reply);

  // Blocking form for tests and scripts.
  Answer call(std::string name, json args = json::object());

  // Finishes queued work and stops the workers; later calls are answered with an error.
  void stop();

 private:
  struct Job {
    const Command* command;
    std::string name;
    json args;
    Reply reply;
  };
  struct Queue {
    std::mutex mutex;  // guards jobs, stopping
    std::condition_variable cv;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> workers;
  };

  static void run(Job& job);
  static void work(Queue& queue);
  void start(Queue& queue, unsigned threads);
  static bool push(Queue& queue, Job& job);

  std::shared_ptr<const CommandTable> table_;
  Queue terminal_;
  Queue main_;
  Queue network_;
  Queue async_;
};

}  // namespace korvel
