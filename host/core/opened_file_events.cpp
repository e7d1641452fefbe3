/*
 * Queues each hand-off before checking for a listener; deliver empties the queue before emitting,
 * so no queued entry is sent twice.
 */
#include "opened_file_events.h"

namespace nivra {

void OpenedFileEvents::receiveHandOff(const std::string& cwd, const std::vector<std::string>& argv) {
  opened_.receive(cwd, argv);
  if (listening_) deliver();
}

void OpenedFileEvents::setListening(bool listening) {
  listening_ = listening;
  if (listening_) deliver();
}

void OpenedFileEvents::deliver() {
  for (const auto& path : opened_.takePending()) emit_(path);
}

}  // namespace nivra
