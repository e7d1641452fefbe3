/*
 * Serves UI files from one packed blob. parse() indexes the blob without copying or unpacking: the
 * map's keys and the compressed data are views into it, so the blob's memory must outlive the
 * table. serve() turns a request path into an entry, unpacks it on every call and picks the MIME
 * type from the entry's own path.
 */
#include "asset_table.h"

#include <array>
#include <brotli/decode.h>
#include <cstring>

#include "text.h"

namespace nivra {

namespace {

// Consumes four bytes from the front of the view, so successive calls walk through the header
// fields. The bytes 01 02 00 00 give 513. With fewer than four left, the view is unchanged.
bool readU32(std::string_view& in, std::uint32_t& out) {
  if (in.size() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  out = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  in.remove_prefix(4);
  return true;
}

}  // namespace

std::optional<AssetTable> AssetTable::parse(std::string_view blob) {
  if (blob.substr(0, 4) != "NVAT") return std::nullopt;
  blob.remove_prefix(4);
  std::uint32_t version = 0, count = 0;
  if (!readU32(blob, version) || version != 1 || !readU32(blob, count)) return std::nullopt;
  AssetTable table;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t pathLen = 0, rawLen = 0, compLen = 0;
    if (!readU32(blob, pathLen) || !readU32(blob, rawLen) || !readU32(blob, compLen)) return std::nullopt;
    // The sum is taken in 64 bits, since two u32 lengths could wrap around and pass the check.
    if (blob.size() < std::uint64_t(pathLen) + compLen) return std::nullopt;
    std::string_view path = blob.substr(0, pathLen);
    std::string_view data = blob.substr(pathLen, compLen);
    blob.remove_prefix(std::size_t(pathLen) + compLen);
    // A path that occurs twice keeps its last entry.
    table.entries_[path] = Entry{data, rawLen};
  }
  return table;
}

const AssetTable::Entry* AssetTable::find(std::string_view path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<AssetTable::Served> AssetTable::serve(std::string_view requestPath) const {
  std::string path(requestPath.empty() || requestPath == "/" ? "/index.html" : requestPath);
  Served out;
  const Entry* entry = nullptr;
  // For "/help" this tries "/help", "/help.html" and "/help/index.html", and the first hit wins.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if ((entry = find(candidate))) {
      out.path = candidate;
      break;
    }
  }
  if (!entry) {
    entry = find("/index.html");
    if (!entry) return std::nullopt;
    out.path = "/index.html";
    out.fellBack = true;
  }
  auto bytes = brotliDecompress(entry->compressed, entry->rawSize);
  // A damaged entry ends the request here; the fallback page covers a missing path, not a failed
  // decode.
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  // Uses the entry found, not the request, so "/help" served from "/help.html" is still text/html.
  out.mimeType = mimeTypeFor(out.path);
  return out;
}

std::string mimeTypeFor(std::string_view path) {
  // The size must match the number of rows: surplus slots would hold null pointers that the loop
  // passes on to endsWith.
  static const std::array<std::pair<const char*, const char*>, 22> table{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".ico", "image/vnd.microsoft.icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".gz", "application/gzip"},
      {".txt", "text/plain"},
      {".xml", "application/xml"},
      {".pdf", "application/pdf"},
  }};
  const std::string lower = toLowerAscii(path);
  for (const auto& [ext, type] : table) {
    if (endsWith(lower, ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotliDecompress(std::string_view compressed, std::size_t rawSize) {
  // The buffer is sized up front from the recorded raw size. The decoder takes decoded as the
  // capacity and overwrites it with the length written, so output that is too long or too short is
  // refused.
  std::string out(rawSize, '\0');
  std::size_t decoded = rawSize;
  const auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                              &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != rawSize) return std::nullopt;
  return out;
}

std::string contentSecurityPolicy() {
  return "default-src 'self'; "
         "base-uri 'self'; "
         "connect-src 'self' ipc: blob: data:; "
         "font-src 'self' data:; "
         "frame-src 'self' blob:; "
         "img-src 'self' blob: data:; "
         "object-src 'none'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "worker-src 'self' blob:";
}

}  // namespace nivra
