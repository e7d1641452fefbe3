#!/usr/bin/env bash
# Builds the UI bundle, the asset table and build/nivra-pdf-reader.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DNIVRA_WERROR=ON "$@" >/dev/null
ninja -C build
