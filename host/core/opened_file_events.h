#pragma once

#include <functional>
#include <string>
#include <vector>

#include "opened_files.h"

namespace nivra {

// Turns handed-off paths into `opened-file` events, but only while a page listens for them.
// Until then they wait in pending, where `take_opened_files` or the next listener finds them,
// so a path that arrives during start-up or a reload is never lost.
class OpenedFileEvents {
 public:
  using Emit = std::function<void(const std::string& path)>;
  OpenedFileEvents(OpenedFiles& opened, Emit emit) : opened_(opened), emit_(std::move(emit)) {}

  void receiveHandOff(const std::string& cwd, const std::vector<std::string>& argv);
  void setListening(bool listening);
  bool listening() const { return listening_; }

 private:
  void deliver();
  OpenedFiles& opened_;
  Emit emit_;
  bool listening_ = false;
};

}  // namespace nivra
