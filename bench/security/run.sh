#!/usr/bin/env bash
# Our security handler against qpdf on a 30+ MB AES-256 document, in the same run; then the
# security wrapper in headless Chromium, on the page's thread and through its worker, with the
# longest main-thread block of each.
# Prints one line per figure. A measurement: exits 0 whatever the ratios.
# NIVRA_BENCH_REPS (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
command -v qpdf >/dev/null || { echo "qpdf is required (apt-get install qpdf)" >&2; exit 1; }

# The handler bundled for node, rebuilt when its sources change.
if [ ! -f "$out/handler/security.mjs" ] || [ -n "$(find "$ui/security" "$ui/document/pdf" "$here/entry.ts" "$ui/package-lock.json" \
    -type f -newer "$out/handler/security.mjs" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/vite.config.mjs")
fi

# Real documents joined into one large file: distinct copies, so qpdf keeps every page's content.
corpus="${NIVRA_CORPUS:-$here/../../../shared/corpus}"
if [ ! -f "$out/big-r6.pdf" ]; then
  parts=()
  for i in 1 2 3 4 5 6 7 8; do
    cp "$corpus/pdfjs-freeculture.pdf" "$out/part-a$i.pdf"
    cp "$corpus/pysf-GeoTopo-komprimiert.pdf" "$out/part-b$i.pdf"
    parts+=("$out/part-a$i.pdf" "$out/part-b$i.pdf")
  done
  qpdf --empty --pages "${parts[@]}" -- "$out/big.pdf"
  rm -f "$out"/part-*.pdf
  qpdf --encrypt bench o 256 -- "$out/big.pdf" "$out/big-r6.pdf"
fi

node "$here/bench.mjs" "$out/handler/security.mjs" "$out/big-r6.pdf" bench "$out"

# The page with the wrapper and its worker, rebuilt when its sources change.
[ -x /usr/bin/chromium ] || { echo "chromium is required (apt-get install chromium)" >&2; exit 1; }
if [ ! -f "$out/page/index.html" ] || [ -n "$(find "$ui/security" "$ui/document" "$ui/i18n" "$here/page" "$ui/package-lock.json" \
    -type f -newer "$out/page/index.html" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/page/vite.config.mjs")
fi
node "$here/page-bench.mjs" "$out/page" "$out/big-r6.pdf" bench "$out"
