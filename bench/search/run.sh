#!/usr/bin/env bash
# Our "find all" against pdf.js's PDFFindController on a 1,056-page document, in one headless
# Chromium (or WebKitGTK), started 1 s and 10 s after the page starts loading. Prints one line per figure: ours, reference, ratio. A measurement: exits 0 whatever the ratios.
# NIVRA_BENCH_REPS (default 3), NIVRA_BENCH_FIRST and NIVRA_BENCH_SECOND (the two words).
# NIVRA_BENCH_ENGINE=webkit runs the same in WebKitGTK's MiniBrowser (WebKitWebDriver, Xvfb), with
# the web process's memory from /proc in place of the JS heap.
# NIVRA_BENCH_BASELINE names an earlier build of the app (its ui/dist) to run in place of the reference.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"

# The app: rebuilt when any UI source is newer than the last build (tests and flows do not count).
# NIVRA_BENCH_DIST names a ready build instead.
dist="${NIVRA_BENCH_DIST:-$ui/dist}"
if [ -n "${NIVRA_BENCH_DIST:-}" ]; then
  [ -f "$dist/index.html" ] || { echo "NIVRA_BENCH_DIST: no index.html in $dist" >&2; exit 1; }
elif [ ! -f "$ui/dist/index.html" ] || [ -n "$(find "$ui" \( -path "$ui/node_modules" -o -path "$ui/dist" -o -path "$ui/flows" \
    -o -path "$ui/e2e" -o -name "*.test.ts" -o -name "*.test.tsx" \) -prune -o -type f -newer "$ui/dist/index.html" -print -quit)" ]; then
  (cd "$ui" && npm run build)
fi

# The reference page, rebuilt when its sources or the app's engine set-up change.
if [ ! -f "$out/ref/index.html" ] || [ -n "$(find "$here/ref" "$ui/document/pdfEngine.ts" "$ui/package-lock.json" \
    -type f -newer "$out/ref/index.html" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/ref/vite.config.mjs")
fi

# A real text document of 1,000+ pages: the same book three times.
book="${NIVRA_CORPUS:-$here/../../../shared/corpus}/pdfjs-freeculture.pdf"
if [ ! -f "$out/big.pdf" ] || [ "$book" -nt "$out/big.pdf" ]; then
  qpdf --empty --pages "$book" "$book" "$book" -- "$out/big.pdf"
fi

node "$here/bench.mjs" "$dist" "$out/ref" "$out/big.pdf"
