#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nivra {

struct FileFilter {
  std::string label;    // "PDF"
  std::string pattern;  // "pdf"
};

struct Place {
  std::string kind;  // desktop, documents, downloads, home, drive
  std::string path;
  std::string label;
  std::string driveType;  // fixed, removable, network, cdrom, other; empty for folders
};

// The desktop services the file commands need. Implemented per platform.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Called on a worker thread; blocks until the user answered. Empty when cancelled.
  // Throws CommandError when the dialog cannot be shown.
  virtual std::optional<std::string> chooseSavePath(const std::string& suggestedName,
                                                    const std::optional<FileFilter>& filter) = 0;
  // Throws CommandError with the command's text.
  virtual void openWithDefaultApp(const std::string& path) = 0;
  virtual void revealInFileManager(const std::string& path) = 0;
  virtual std::vector<Place> listPlaces() = 0;
  virtual bool isDefaultPdfApp() = 0;
  virtual bool openDefaultAppsSettings() = 0;
  virtual bool openUri(const std::string& uri) = 0;
};

}  // namespace nivra
