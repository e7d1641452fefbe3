// Checks, downloads, verifies and installs one release into a portable copy, as the app does.
// Usage: update_bench <endpoint> <public key file> <CA file> <binary path>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "updater_linux.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <endpoint> <public key file> <CA file> <binary path>\n", argv[0]);
    return 2;
  }
  std::ifstream keyFile(argv[2], std::ios::binary);
  std::stringstream key;
  key << keyFile.rdbuf();
  try {
    const auto start = std::chrono::steady_clock::now();
    nivra::LinuxUpdater updater({argv[1], key.str(), "https://nivra.vn/pdf-reader", argv[3]}, "0.0.1", argv[4]);
    const auto offer = updater.check();
    if (!offer) throw nivra::CommandError("no update offered");
    std::uint64_t bytes = 0;
    updater.download(offer->id, {nullptr, [&](std::size_t n) { bytes += n; }, nullptr});
    updater.install(offer->id);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ours: %llu bytes in %.3f s\n", static_cast<unsigned long long>(bytes), seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
