#pragma once

#include "desktop.h"
#include "dispatcher.h"
#include "opened_files.h"
#include "printing.h"

namespace nivra {

inline constexpr const char* kMainWindow = "main";

struct HostState {
  OpenedFiles& opened;
  SavedFiles& saved;
  Desktop& desktop;
  PrintService& printing;
};

// The program's own commands, allowed for the main window.
void registerHostCommands(Dispatcher& dispatcher, HostState state);

}  // namespace nivra
