/*
 * Routes a page's request to its handler and sends back one reply. dispatch() looks the command
 * up, checks the window's allow list and decodes the arguments, in that order, then runs the
 * handler in one of three ways: asynchronously, directly on the calling thread, or on a worker
 * whose reply is passed back to the main thread. Handlers report errors by throwing, and
 * runGuarded turns those into failure replies.
 */
#include "dispatcher.h"

#include "errors.h"
#include "text.h"

namespace nivra {

Reply Reply::json(const Json& value) {
  // ASCII-only JSON is safe to splice into script source as well.
  return {200, "application/json", value.dump(-1, ' ', true, Json::error_handler_t::replace)};
}

Reply Reply::bytes(std::string data) { return {200, "application/octet-stream", std::move(data)}; }

Reply Reply::failure(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

// A list_dir call without its path becomes "invalid args `path` for command `list_dir`: missing
// field `path`". The std::exception handler must stay last, or it would also catch bad_alloc.
Reply runGuarded(const std::string& command, const std::function<Reply()>& body) {
  try {
    return body();
  } catch (const ArgError& e) {
    return Reply::failure(400, "invalid args `" + e.key() + "` for command `" + command + "`: " + e.what());
  } catch (const CommandError& e) {
    return Reply::failure(400, e.what());
  } catch (const std::bad_alloc&) {
    return Reply::failure(400, "out of memory");
  } catch (const std::exception& e) {
    return Reply::failure(400, e.what());
  }
}

void Dispatcher::add(const std::string& name, Runs runs, Handler handler) {
  commands_[name] = Entry{runs, std::move(handler), nullptr};
}

// The empty plain handler goes with a set async one; dispatch() tests async first, so Runs::Main
// has no effect here.
void Dispatcher::addAsync(const std::string& name, AsyncHandler handler) {
  commands_[name] = Entry{Runs::Main, nullptr, std::move(handler)};
}

void Dispatcher::allow(const std::string& window, const std::string& name) { acl_[window].insert(name); }

namespace {

// Decodes the JSON body; raw bodies carry no arguments.
std::optional<std::string> parseArguments(const Request& request, Json& out) {
  // Raw and empty bodies leave an empty object, so a handler that reads a key reports a missing
  // field.
  out = Json::object();
  if (request.raw || request.body.empty()) return std::nullopt;
  if (request.body.size() > kMaxJsonBodyBytes) return "arguments too large";
  Json parsed = Json::parse(request.body, nullptr, false);
  if (parsed.is_discarded()) return "arguments are not valid JSON";
  if (!parsed.is_object()) return "arguments must be a JSON object";
  out = std::move(parsed);
  return std::nullopt;
}

}  // namespace

void Dispatcher::dispatch(Request request, Respond respond) {
  // A reference into request: once request is moved below, the name must be read from
  // owned->command.
  const std::string& name = request.command;
  auto found = commands_.find(name);
  if (found == commands_.end()) {
    // Window-shell operations are all allow-listed; an unknown one is a refusal, not a typo.
    if (startsWith(name, "plugin:")) return respond(Reply::failure(403, "Command " + name + " not allowed by ACL"));
    return respond(Reply::failure(404, "Command " + name + " not found"));
  }
  auto acl = acl_.find(request.window);
  if (acl == acl_.end() || !acl->second.count(name)) {
    return respond(Reply::failure(403, "Command " + name + " not allowed by ACL"));
  }

  Json arguments;
  if (auto why = parseArguments(request, arguments)) {
    return respond(Reply::failure(400, "invalid args for command `" + name + "`: " + *why));
  }

  const Entry& entry = found->second;
  if (entry.async) {
    // The call may be used after this frame is gone, so it must own its request.
    auto owned = std::make_shared<Request>(std::move(request));
    auto call = std::make_shared<Call>(*owned, std::move(arguments));
    try {
      // The callback holds both request and call, so they live as long as the handler keeps it.
      entry.async(*call, [owned, call, respond](Reply reply) { respond(std::move(reply)); });
    } catch (...) {
      // Async handlers validate before they start anything, so nothing was answered yet.
      respond(runGuarded(owned->command, [] () -> Reply { throw; }));
    }
    return;
  }
  if (entry.runs == Runs::Main) {
    // The handler finishes before dispatch() returns, so the local request is enough.
    Call call(request, std::move(arguments));
    return respond(runGuarded(name, [&] { return entry.handler(call); }));
  }
  auto owned = std::make_shared<Request>(std::move(request));
  auto args = std::make_shared<Json>(std::move(arguments));
  Handler handler = entry.handler;
  // The worker job has its own copy of the handler but reaches executor_ through this, so the
  // dispatcher must outlive queued jobs.
  executor_.runOnWorker([this, owned, args, handler, respond] {
    // Moving the arguments out means the job can run just once.
    Call call(*owned, std::move(*args));
    auto reply = std::make_shared<Reply>(runGuarded(owned->command, [&] { return handler(call); }));
    executor_.runOnMain([respond, reply] { respond(std::move(*reply)); });
  });
}

}  // namespace nivra
