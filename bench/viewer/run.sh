#!/usr/bin/env bash
# Our page view against pdf.js's own viewer on a 1,056-page document, in headless Chromium and, with
# NIVRA_BENCH_ENGINES=webkit or chromium,webkit, in WebKitGTK's MiniBrowser under Xvfb (driven by
# WebKitWebDriver; memory of its WebKitWebProcess from /proc, no JS heap figure there).
# Prints one line per figure: ours, reference, ratio. A measurement: exits 0 whatever the ratios.
# NIVRA_BENCH_REPS (default 3), NIVRA_BENCH_PAUSE_MS (scroll pause per screen, default 30),
# NIVRA_BENCH_SCROLL=0 (first page and jump only), NIVRA_BENCH_SETTLE_MS (rest before the jump once
# every page size is known, default 500).
# NIVRA_BENCH_BASELINE names an earlier build of the app (its ui/dist) to run in place of the reference.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"

# The app: rebuilt when any UI source is newer than the last build (tests and flows do not count).
# NIVRA_BENCH_DIST names a ready build instead, e.g. one made from a clean checkout.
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
