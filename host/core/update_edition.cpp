// Which copies may replace themselves: never one a package manager owns, never one we cannot write.
#include "update_edition.h"

#include <string_view>

namespace nivra {

namespace {

bool under(const std::string& path, std::string_view prefix) {
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string desktopEditionFor(const std::string& binaryPath, bool folderWritable) {
  if (binaryPath.empty() || binaryPath[0] != '/' || binaryPath.find("/../") != std::string::npos) return "installed";
  // Prefixes that packages (deb, rpm, snap, flatpak, nix) install into; /usr/local is the admin's own.
  const bool managed = (under(binaryPath, "/usr/") && !under(binaryPath, "/usr/local/")) || under(binaryPath, "/bin/") ||
                       under(binaryPath, "/sbin/") || under(binaryPath, "/snap/") || under(binaryPath, "/app/") ||
                       under(binaryPath, "/nix/store/");
  if (managed || !folderWritable) return "installed";
  return "portable";
}

}  // namespace nivra
