/*
 * Builds asset blobs in memory, parses them and checks what the table serves for a request path.
 * The helpers write the binary layout with real Brotli streams, so the tests can damage a
 * well-formed blob at known offsets. A parsed table keeps views into its blob, which is why the
 * tests hold the blob in a named variable for as long as they serve from it. The last two tests
 * cover the MIME type lookup and the content security policy, which need no blob.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <brotli/encode.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/asset_table.h"

namespace nivra {
namespace {

// Writes the lowest byte first, whatever the machine's own byte order: 5 becomes 05 00 00 00.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  // Goes in as the room available and comes back as the length written, which the resize below
  // then cuts to.
  std::size_t size = out.size();
  // A non-fatal check, because the fatal ASSERT macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// The blob as the packer writes it.
std::string pack(const std::vector<std::pair<std::string, std::string>>& files) {
  // A 12-byte header holds the magic, the version at offset 4 and the file count at 8. Each entry
  // then has three lengths (path, raw, compressed), the path and the stream, so the first entry's
  // lengths lie at 12, 16 and 20. The malformed cases patch these offsets.
  std::string blob = "NVAT";
  putU32(blob, 1);
  putU32(blob, static_cast<std::uint32_t>(files.size()));
  for (const auto& [path, raw] : files) {
    const std::string comp = compress(raw);
    putU32(blob, static_cast<std::uint32_t>(path.size()));
    putU32(blob, static_cast<std::uint32_t>(raw.size()));
    putU32(blob, static_cast<std::uint32_t>(comp.size()));
    blob += path;
    blob += comp;
  }
  return blob;
}

// The malformed count of 6 relies on there being five files here. The empty file makes sure that a
// raw size of zero is served and not taken for a missing entry.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"/index.html", "<!doctype html><title>Nivra</title>"},
    {"/viewer.html", "<p>viewer</p>"},
    {"/help/index.html", "<p>help</p>"},
    {"/assets/app.js", std::string(5000, 'j')},
    {"/empty.css", ""},
};

TEST(AssetTable, Serve) {
  const std::string blob = pack(kFiles);
  const auto table = AssetTable::parse(blob);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), kFiles.size());
  struct Case {
    std::string request, served;
    bool fellBack;
  };
  // `/viewer` is found by adding `.html` and `/help` by adding `/index.html`; neither counts as a
  // fallback. An unknown path gets the entry page even when it looks like a script, and the flag
  // is what tells that apart from a hit.
  const std::vector<Case> cases = {
      {"/", "/index.html", false},
      {"", "/index.html", false},
      {"/viewer", "/viewer.html", false},
      {"/viewer.html", "/viewer.html", false},
      {"/help", "/help/index.html", false},
      {"/assets/app.js", "/assets/app.js", false},
      {"/empty.css", "/empty.css", false},
      {"/some/route", "/index.html", true},
      {"/assets/missing.js", "/index.html", true},
      {"/Viewer", "/index.html", true},  // exact paths only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = table->serve(c.request);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->fellBack, c.fellBack);
    // Relies on every expected path being listed in kFiles, since the result is dereferenced
    // without a test for the end.
    const auto file = std::find_if(kFiles.begin(), kFiles.end(), [&](const auto& f) { return f.first == c.served; });
    EXPECT_EQ(served->bytes, file->second);
    // The type follows the file served, not the request: `/viewer` has no extension but must come
    // back as HTML.
    EXPECT_EQ(served->mimeType, mimeTypeFor(c.served));
  }
}

// With no `/index.html` in the table there is nothing to fall back to, so unknown paths and the
// root give no result.
TEST(AssetTable, NoEntryPageNoFallback) {
  const std::string blob = pack({{"/a.js", "x"}});
  const auto table = AssetTable::parse(blob);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->serve("/a.js"));
  EXPECT_FALSE(table->serve("/"));
  EXPECT_FALSE(table->serve("/b.js"));
}

TEST(AssetTable, MalformedBlobs) {
  const std::string good = pack(kFiles);
  // The explicit length of 4 keeps the zero bytes; without it the string would end at the first
  // zero and shift the rest of the blob. A length of 0xFFFFFFFF would also wrap around if it were
  // added to an offset in 32 bits.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"magic only", "NVAT"},
      {"wrong magic", "NVAX" + good.substr(4)},
      {"version 2", good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8)},
      {"count too large", good.substr(0, 8) + std::string("\x06\0\0\0", 4) + good.substr(12)},
      {"count huge", good.substr(0, 8) + std::string("\xff\xff\xff\xff", 4) + good.substr(12)},
      {"path length huge", good.substr(0, 12) + std::string("\xff\xff\xff\xff", 4) + good.substr(16)},
      {"compressed length huge", good.substr(0, 20) + std::string("\xff\xff\xff\xff", 4) + good.substr(24)},
  };
  // The last entry has 12 bytes of lengths and a 10-byte path, so these cuts end inside its
  // stream, its path and its lengths, and the longest ones reach into the entry before it.
  for (std::size_t cut = 1; cut < 40; ++cut) cases.emplace_back("cut " + std::to_string(cut), good.substr(0, good.size() - cut));
  for (const auto& [name, blob] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AssetTable::parse(blob));
  }
}

TEST(AssetTable, CorruptEntryIsNotServed) {
  std::string blob = pack({{"/index.html", std::string(3000, 'i')}});
  const auto table = AssetTable::parse(blob);  // views into `blob`
  ASSERT_TRUE(table);
  // Header 12, lengths 12 and path 11 make 35, the offset of the first compressed byte. The damage
  // starts there, so the layout stays valid and only the stream is broken.
  const std::size_t data = 12 + 12 + std::string("/index.html").size();
  for (std::size_t i = data; i < blob.size(); ++i) blob[i] = static_cast<char>(blob[i] ^ 0x5A);
  EXPECT_FALSE(table->serve("/"));

  // A raw size that disagrees with the stream is corrupt as well.
  const std::string comp = compress("abc");
  // The size must match exactly: for three bytes of content, both 2 and 4 are refused, not cut
  // short or padded.
  EXPECT_EQ(brotliDecompress(comp, 3), "abc");
  EXPECT_FALSE(brotliDecompress(comp, 2));
  EXPECT_FALSE(brotliDecompress(comp, 4));
  EXPECT_FALSE(brotliDecompress("", 1));
}

// The extension is compared without regard to case, unlike the served paths, and the last one
// decides: `/a.js.map` is JSON, not JavaScript. Unknown or absent extensions become a plain byte
// stream.
TEST(MimeType, ByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},       {"/a.js", "text/javascript"},       {"/a.mjs", "text/javascript"},
      {"/a.css", "text/css"},             {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/f.ttf", "font/ttf"},             {"/f.woff2", "font/woff2"},         {"/p.wasm", "application/wasm"},
      {"/cmaps.gz", "application/gzip"},  {"/x.svg", "image/svg+xml"},       {"/a.JS", "text/javascript"},
      {"/noext", "application/octet-stream"}, {"/a.bin", "application/octet-stream"},
      {"/a.js.map", "application/json"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mimeTypeFor(path), type);
  }
}

TEST(ContentSecurityPolicy, ExactDirectives) {
  const std::string csp = contentSecurityPolicy();
  // A multiset ignores the order of the directives but still notices one that is repeated, added
  // or lost.
  std::multiset<std::string> got;
  std::size_t start = 0;
  // After the last directive `start` is one past the size and the loop ends. A trailing semicolon
  // would leave it equal to the size, giving one more, empty directive and a failed comparison.
  while (start <= csp.size()) {
    auto end = csp.find(';', start);
    if (end == std::string::npos) end = csp.size();
    std::string d = csp.substr(start, end - start);
    d.erase(0, d.find_first_not_of(' '));
    got.insert(d);
    start = end + 1;
  }
  const std::multiset<std::string> want = {
      "default-src 'self'",
      "base-uri 'self'",
      "connect-src 'self' ipc: blob: data:",
      "font-src 'self' data:",
      "frame-src 'self' blob:",
      "img-src 'self' blob: data:",
      "object-src 'none'",
      "script-src 'self' 'wasm-unsafe-eval'",
      "style-src 'self' 'unsafe-inline'",
      "worker-src 'self' blob:",
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace nivra
