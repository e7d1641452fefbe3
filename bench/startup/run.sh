#!/usr/bin/env bash
# Start-up and memory of the real app (empty, with the 1,056-page book, a jump to its middle and a
# second file handed over), median of 5 launches, beside `mutool draw` of page 1 in the same run.
# Prints each figure against its goal. A measurement: exits 0 whatever the figures.
# NIVRA_BENCH_REPS (default 5); NIVRA_BINARY names a built app (default build/nivra-pdf-reader).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
out="$here/.build"
mkdir -p "$out"

binary="${NIVRA_BINARY:-$root/build/nivra-pdf-reader}"
if [ -z "${NIVRA_BINARY:-}" ]; then
  (cd "$root" && scripts/build.sh -DNIVRA_BUILD_TESTS=OFF >/dev/null)
fi
[ -x "$binary" ] || { echo "$binary is missing" >&2; exit 1; }

# The same book as bench/viewer: one real text document three times, 1,056 pages.
corpus="${NIVRA_CORPUS:-$root/../shared/corpus}"
book="$corpus/pdfjs-freeculture.pdf"
if [ ! -f "$out/big.pdf" ] || [ "$book" -nt "$out/big.pdf" ]; then
  qpdf --empty --pages "$book" "$book" "$book" -- "$out/big.pdf"
fi

node "$here/bench.mjs" "$binary" "$out/big.pdf" "$book"
