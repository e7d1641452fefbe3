#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nivra {

// Files of the UI, each Brotli-compressed, looked up by exact URL path.
// Blob layout: "NVAT", u32 version 1, u32 count, then per entry u32 path length,
// u32 raw length, u32 compressed length, the path, the compressed bytes (little-endian).
class AssetTable {
 public:
  struct Entry {
    std::string_view compressed;
    std::uint32_t rawSize = 0;
  };

  // Empty when the blob is malformed.
  static std::optional<AssetTable> parse(std::string_view blob);

  const Entry* find(std::string_view path) const;
  std::size_t size() const { return entries_.size(); }

  struct Served {
    std::string path;  // the entry actually served
    std::string bytes;
    std::string mimeType;
    bool fellBack = false;
  };
  // "/" is "/index.html"; then path, path + ".html", path + "/index.html", else "/index.html".
  // Empty only when not even the entry page exists or an entry is corrupt.
  std::optional<Served> serve(std::string_view requestPath) const;

 private:
  std::unordered_map<std::string_view, Entry> entries_;
};

std::string mimeTypeFor(std::string_view path);
std::optional<std::string> brotliDecompress(std::string_view compressed, std::size_t rawSize);

// The content security policy sent with HTML pages.
std::string contentSecurityPolicy();

}  // namespace nivra
