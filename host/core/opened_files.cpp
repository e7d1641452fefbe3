/*
 * Picks existing regular files out of an argument list and keeps path sets and a queue behind
 * mutexes. receive adds to both the queue and the allowed set, but takePending empties only the
 * queue, so a fetched path stays allowed.
 */
#include "opened_files.h"

#include <sys/stat.h>

#include "text.h"

namespace nivra {

std::vector<std::string> collectPaths(const std::string& cwd, const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (startsWith(arg, "-")) continue;
    if (arg.find('\0') != std::string::npos) continue;
    std::string joined;
    if (startsWith(arg, "/") || cwd.empty()) joined = arg;
    else if (arg.empty()) joined = cwd;
    else joined = endsWith(cwd, "/") ? cwd + arg : cwd + "/" + arg;
    struct stat st {};
    // Tested on the original bytes, before the conversion below can change the name.
    if (joined.empty() || ::stat(joined.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(toUtf8Lossy(joined));
  }
  return out;
}

std::vector<std::string> OpenedFiles::receive(const std::string& cwd, const std::vector<std::string>& argv) {
  // The file system is queried before locking, so a slow disk does not hold up other callers.
  auto paths = collectPaths(cwd, argv);
  std::lock_guard lock(mutex_);
  for (const auto& p : paths) {
    allowed_.insert(p);
    pending_.push_back(p);
  }
  return paths;
}

std::vector<std::string> OpenedFiles::takePending() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Swapping under the lock empties the queue in one step, so two callers cannot take the same
  // entry.
  out.swap(pending_);
  return out;
}

void OpenedFiles::allow(const std::string& path) {
  std::lock_guard lock(mutex_);
  allowed_.insert(path);
}

bool OpenedFiles::isAllowed(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return allowed_.count(path) > 0;
}

void SavedFiles::add(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

bool SavedFiles::contains(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return paths_.count(path) > 0;
}

}  // namespace nivra
