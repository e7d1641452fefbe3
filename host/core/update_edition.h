#pragma once

#include <string>

namespace nivra {

// "installed": the package manager owns the binary, the app only opens the releases page.
// "portable": the app may replace its own binary.
// `binaryPath` is the resolved absolute path; `folderWritable` whether its folder accepts a new file.
std::string desktopEditionFor(const std::string& binaryPath, bool folderWritable);

}  // namespace nivra
