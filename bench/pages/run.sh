#!/usr/bin/env bash
# Page tools on a 1,000-page document against qpdf doing the same job on the same file in the same
# run: delete 500 pages, extract 100, number every page. A measurement: exits 0 whatever the ratio.
# NIVRA_BENCH_REPS (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
command -v qpdf >/dev/null || { echo "qpdf is required (apt-get install qpdf)" >&2; exit 1; }

if [ ! -f "$out/pages/pages.mjs" ] || [ -n "$(find "$ui/pages" "$ui/document/pdf" "$here/entry.ts" "$ui/package-lock.json" \
    -type f -newer "$out/pages/pages.mjs" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/vite.config.mjs")
fi

book="${NIVRA_CORPUS:-$here/../../../shared/corpus}/pdfjs-freeculture.pdf"
if [ ! -f "$out/thousand.pdf" ] || [ "$book" -nt "$out/thousand.pdf" ]; then
  qpdf --empty --pages "$book" "$book" "$book" -- "$out/big.pdf"
  qpdf --empty --pages "$out/big.pdf" 1-1000 -- "$out/thousand.pdf"
fi

(cd "$ui" && node "$here/bench.mjs" "$out/pages/pages.mjs" "$out/thousand.pdf" "$out" "$ui/../assets/fonts")

# 100 pages at 300 dpi into a ZIP against pdftoppm -r 300 of the same pages: time and peak memory.
pages=100
rm -rf "$out/ppm" && mkdir -p "$out/ppm"
/usr/bin/time -f "%e %M" -o "$out/ours-export.time" node "$here/export.mjs" "$out/pages/pages.mjs" "$ui" "$out/thousand.pdf" "$pages" "$out/ours-export.zip"
/usr/bin/time -f "%e %M" -o "$out/ppm.time" pdftoppm -r 300 -png -f 1 -l "$pages" "$out/thousand.pdf" "$out/ppm/p"
unzip -tq "$out/ours-export.zip" >/dev/null
read -r ours_s ours_kb < "$out/ours-export.time"
read -r ppm_s ppm_kb < "$out/ppm.time"
zip_mb=$(( $(stat -c %s "$out/ours-export.zip") / 1048576 ))
echo "export $pages pages at 300 dpi: ours ${ours_s} s, peak $(( ours_kb / 1024 )) MB (archive ${zip_mb} MB); pdftoppm ${ppm_s} s, peak $(( ppm_kb / 1024 )) MB"
