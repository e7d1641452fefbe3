#pragma once

#include <string>

namespace nivra {

// Injected before any page script: the page's handle on the host (see docs/ipc.md), and whether
// this run is driven by a test driver, which the page may not change.
std::string bridgeScript(const std::string& version, bool automation);

}  // namespace nivra
