// Serving a UI file from the compressed asset table, beside the reference of reading the
// same uncompressed file from disk (what a loose-files install would do).
// Usage: asset_bench ASSET_BLOB UI_DIST [benchmark flags]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/asset_table.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string blob;
std::optional<nivra::AssetTable> table;
fs::path dist;

void registerFor(const std::string& urlPath) {
  benchmark::RegisterBenchmark(("table " + urlPath).c_str(), [urlPath](benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
      auto served = table->serve(urlPath);
      bytes += served->bytes.size();
      benchmark::DoNotOptimize(served);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
  });
  benchmark::RegisterBenchmark(("disk (reference) " + urlPath).c_str(), [urlPath](benchmark::State& state) {
    std::size_t bytes = 0;
    const fs::path file = dist / urlPath.substr(1);
    for (auto _ : state) {
      auto data = readFile(file);
      bytes += data.size();
      benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: asset_bench ASSET_BLOB UI_DIST [benchmark flags]\n";
    return 2;
  }
  blob = readFile(argv[1]);
  table = nivra::AssetTable::parse(blob);
  dist = argv[2];
  if (!table) {
    std::cerr << "asset_bench: cannot read " << argv[1] << "\n";
    return 1;
  }
  registerFor("/index.html");
  // The largest script bundle is what start-up waits for.
  fs::path largest;
  for (const auto& e : fs::recursive_directory_iterator(dist / "assets")) {
    if (e.path().extension() == ".js" && (largest.empty() || fs::file_size(e.path()) > fs::file_size(largest))) {
      largest = e.path();
    }
  }
  if (!largest.empty()) registerFor("/" + fs::relative(largest, dist).generic_string());
  int benchArgc = argc - 2;
  argv[2] = argv[0];
  benchmark::Initialize(&benchArgc, argv + 2);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
