// Packs folders of UI files into the asset table blob read by AssetTable::parse.
// Usage: pack_assets OUT ROOT [ROOT...]; a file ROOT/a/b.js becomes "/a/b.js".
#include <algorithm>
#include <brotli/encode.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Appends the low 32 bits of v, lowest byte first whatever the host's byte order, so 258 becomes
// 02 01 00 00.
void putU32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Trades compression for build time. The extension match is case-sensitive, and a file of exactly
// 4 MiB (4194304 bytes) still gets the maximum quality.
int qualityFor(const fs::path& p, std::size_t size) {
  const auto ext = p.extension().string();
  if (ext == ".gz" || ext == ".png" || ext == ".jpg" || ext == ".woff2") return 1;  // already compressed
  return size > (4u << 20) ? 9 : BROTLI_MAX_QUALITY;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pack_assets OUT ROOT [ROOT...]\n";
    return 2;
  }
  // Being sorted by URL, the map makes the entry order independent of the order in which folders
  // are walked.
  std::map<std::string, fs::path> files;
  for (int i = 2; i < argc; ++i) {
    const fs::path root = argv[i];
    if (!fs::is_directory(root)) {
      std::cerr << "pack_assets: not a folder: " << root << "\n";
      return 1;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      // generic_string keeps forward slashes on Windows too, so URLs match across platforms.
      const std::string url = "/" + fs::relative(e.path(), root).generic_string();
      // emplace refuses a key that is already present, so two roots supplying the same URL stop
      // the run before anything is written.
      if (!files.emplace(url, e.path()).second) {
        std::cerr << "pack_assets: " << url << " exists in two folders\n";
        return 1;
      }
    }
  }
  std::string blob = "NVAT";
  putU32(blob, 1);
  putU32(blob, files.size());
  for (const auto& [url, path] : files) {
    const std::string raw = readFile(path);
    std::string comp(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Holds the buffer's capacity going in and the real compressed length coming out, which the
    // resize below relies on.
    std::size_t compSize = comp.size();
    if (!BrotliEncoderCompress(qualityFor(path, raw.size()), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &compSize,
                               reinterpret_cast<std::uint8_t*>(comp.data()))) {
      std::cerr << "pack_assets: cannot compress " << path << "\n";
      return 1;
    }
    comp.resize(compSize);
    // The three lengths come first because url and data follow with no separator; "/a.js" with 100
    // compressed bytes takes 12 + 5 + 100 = 117 bytes.
    putU32(blob, url.size());
    putU32(blob, raw.size());
    putU32(blob, comp.size());
    blob += url;
    blob += comp;
  }
  const fs::path out = argv[1];
  const fs::path tmp = out.string() + ".tmp";
  {
    // The enclosing scope closes the stream before the rename, since Windows can refuse to rename
    // an open file.
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!o) {
      std::cerr << "pack_assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, out);
  std::cout << "pack_assets: " << files.size() << " files, " << blob.size() << " bytes\n";
  return 0;
}
