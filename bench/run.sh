#!/usr/bin/env bash
# Builds and runs the benchmarks; each result stands beside its reference in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --test
cmake -S . -B build -G Ninja -DNIVRA_BUILD_BENCH=ON >/dev/null
ninja -C build
build/bench/asset_bench build/assets.bin ui/dist "$@"
