#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "args.h"
#include "headers.h"

namespace nivra {

inline constexpr std::size_t kMaxRequestBodyBytes = std::size_t{1} << 31;  // 2 GiB
inline constexpr std::size_t kMaxJsonBodyBytes = 16 * 1024 * 1024;

struct Request {
  std::string command;
  std::string window;  // label of the calling window
  bool raw = false;    // body is file bytes, not JSON arguments
  std::string body;
  Headers headers;
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;

  static Reply json(const Json& value);
  static Reply bytes(std::string data);
  static Reply failure(int status, std::string text);
  bool ok() const { return status >= 200 && status < 300; }
};

using Respond = std::function<void(Reply)>;

// What a handler sees of its request.
class Call {
 public:
  Call(const Request& request, Json arguments) : request_(request), arguments_(std::move(arguments)) {}
  const Request& request() const { return request_; }
  bool raw() const { return request_.raw; }
  const std::string& body() const { return request_.body; }
  const Headers& headers() const { return request_.headers; }
  Args args() const { return Args(arguments_); }

 private:
  const Request& request_;
  Json arguments_;
};

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void runOnWorker(std::function<void()> task) = 0;
  virtual void runOnMain(std::function<void()> task) = 0;
};

enum class Runs { Main, Worker };

using Handler = std::function<Reply(const Call&)>;
using AsyncHandler = std::function<void(const Call&, Respond)>;

class Dispatcher {
 public:
  explicit Dispatcher(Executor& executor) : executor_(executor) {}

  void add(const std::string& name, Runs runs, Handler handler);
  // Runs on the main thread and answers later, e.g. after a dialog closed.
  void addAsync(const std::string& name, AsyncHandler handler);
  void allow(const std::string& window, const std::string& name);

  // Called on the main thread; `respond` is always called on the main thread, exactly once.
  void dispatch(Request request, Respond respond);

 private:
  struct Entry {
    Runs runs = Runs::Main;
    Handler handler;
    AsyncHandler async;
  };
  Executor& executor_;
  std::map<std::string, Entry> commands_;
  std::map<std::string, std::set<std::string>> acl_;
};

// Runs a handler and turns its exceptions into error replies.
Reply runGuarded(const std::string& command, const std::function<Reply()>& body);

}  // namespace nivra
