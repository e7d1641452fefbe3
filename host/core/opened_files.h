#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nivra {

// Paths named on a command line (after the program path), joined to `cwd`, that name
// existing regular files. Arguments starting with '-' are switches and skipped.
std::vector<std::string> collectPaths(const std::string& cwd, const std::vector<std::string>& argv);

// The files handed to this process and the paths the UI may overwrite.
class OpenedFiles {
 public:
  // Collects into pending and allowed; answers the collected paths.
  std::vector<std::string> receive(const std::string& cwd, const std::vector<std::string>& argv);
  std::vector<std::string> takePending();
  void allow(const std::string& path);
  bool isAllowed(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pending_;
  std::set<std::string> allowed_;
};

class SavedFiles {
 public:
  void add(const std::string& path);
  bool contains(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

}  // namespace nivra
