#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app with the given PDF files.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
exec build/nivra-pdf-reader "$@"
