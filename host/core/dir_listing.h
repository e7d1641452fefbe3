#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "args.h"

namespace nivra {

struct DirEntry {
  std::string name;
  std::string path;
  bool isDir = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // ms since 1970, 0 when unknown or earlier
};

struct DirListing {
  std::string path;
  std::optional<std::string> parent;
  std::vector<DirEntry> entries;
};

// Folders and PDF files of one folder, folders first, then by lower-cased name.
// Hidden entries are skipped. Throws CommandError with the system's text.
DirListing listDirectory(const std::string& path);

// The path without its last component; empty at a root or for a bare name.
std::optional<std::string> parentOf(const std::string& path);

void sortEntries(std::vector<DirEntry>& entries);

Json toJson(const DirListing& listing);

}  // namespace nivra
