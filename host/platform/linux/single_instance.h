#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/handoff.h"

namespace nivra::linux_host {

// One running instance per user: the first holds an flock and listens on a Unix socket in a
// private runtime folder; later ones send it their working directory and arguments.
class SingleInstance {
 public:
  ~SingleInstance();

  // Empty when another instance took the arguments; this process should then exit with 0.
  static std::unique_ptr<SingleInstance> acquireOrForward(const std::string& cwd,
                                                          const std::vector<std::string>& argv);

  // Starts accepting hand-offs on the GLib main loop; `onHandOff` runs on the main thread.
  void listen(std::function<void(HandOff)> onHandOff);

  // Lets a new process become the first instance (restart).
  void release();

  static std::string runtimeDirectory();

 private:
  SingleInstance() = default;
  struct Listener;
  int lockFd_ = -1;
  int socketFd_ = -1;
  std::string socketPath_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace nivra::linux_host
