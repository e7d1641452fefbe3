/*
 * Lists the visible folders and PDF files of one directory and turns the result into JSON.
 * listDirectory reads the entries through one open directory handle, filters them and fills in
 * sizes and times, then sortEntries orders them. Failing to open the directory throws, while a
 * single entry that cannot be examined is left out.
 */
#include "dir_listing.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "file_ops.h"
#include "text.h"

namespace nivra {

namespace {

// Sub-millisecond digits are cut off: 1 s and 500000000 ns give 1500. Times before 1970 become 0.
std::int64_t millisSinceEpoch(const struct timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

// Trailing slashes are dropped first, so "/home/a//" gives "/home". "/a" gives "/", and "/" gives
// nothing.
std::optional<std::string> parentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/" || p.empty()) return std::nullopt;
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return std::nullopt;  // a bare name has an empty parent
  if (slash == 0) return std::string("/");
  std::string parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

void sortEntries(std::vector<DirEntry>& entries) {
  std::vector<std::pair<std::string, DirEntry>> keyed;
  keyed.reserve(entries.size());
  // The lower-cased key is built once per entry instead of in every comparison. The entry is moved
  // only inside emplace_back, after its name has been read.
  for (auto& e : entries) keyed.emplace_back(toLowerUnicode(e.name), std::move(e));
  // Stable, so names that differ just in case, such as "A.pdf" and "a.pdf", keep their incoming
  // order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.isDir != b.second.isDir) return a.second.isDir;
    return a.first < b.first;  // byte order of UTF-8 is code point order
  });
  entries.clear();
  for (auto& k : keyed) entries.push_back(std::move(k.second));
}

DirListing listDirectory(const std::string& path) {
  refuseNul(path);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) throw CommandError(osErrorText(errno));
  // The descriptor belongs to dir and must not be closed separately.
  const int dfd = ::dirfd(dir.get());
  DirListing listing;
  listing.path = path;
  listing.parent = parentOf(path);
  // Avoids a double slash when listing "/".
  const std::string prefix = endsWith(path, "/") ? path : path + "/";
  while (true) {
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (!d) break;
    const std::string raw = d->d_name;
    if (raw == "." || raw == ".." || startsWith(raw, ".")) continue;
    struct stat link {};
    if (::fstatat(dfd, d->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DirEntry e;
    e.name = toUtf8Lossy(raw);
    // The link itself was examined, so a symlink to a folder is not a folder here and is dropped
    // unless its name ends in .pdf.
    e.isDir = S_ISDIR(link.st_mode);
    if (!e.isDir) {
      if (!endsWith(toLowerUnicode(e.name), ".pdf")) continue;
      // Starts as the link's own data, so a link whose target is gone still has a size and time to
      // report.
      struct stat target = link;
      if (S_ISLNK(link.st_mode)) (void)::fstatat(dfd, d->d_name, &target, 0);
      e.size = static_cast<std::uint64_t>(target.st_size);
      e.modified = millisSinceEpoch(target.st_mtim);
    } else {
      e.modified = millisSinceEpoch(link.st_mtim);
    }
    e.path = toUtf8Lossy(prefix + raw);
    listing.entries.push_back(std::move(e));
  }
  sortEntries(listing.entries);
  return listing;
}

Json toJson(const DirListing& listing) {
  Json entries = Json::array();
  for (const auto& e : listing.entries) {
    entries.push_back({{"name", e.name}, {"path", e.path}, {"isDir", e.isDir}, {"size", e.size}, {"modified", e.modified}});
  }
  return {{"path", listing.path},
          {"parent", listing.parent ? Json(*listing.parent) : Json(nullptr)},
          {"entries", std::move(entries)}};
}

}  // namespace nivra
