#!/usr/bin/env bash
# Saving one new annotation into a 1,056-page document, against `qpdf in.pdf out.pdf` on the same
# file in the same run. A measurement: exits 0 whatever the ratio. NIVRA_BENCH_REPS (default 3);
# NIVRA_BENCH_BASELINE=<writer.mjs of another build> times that build in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
command -v qpdf >/dev/null || { echo "qpdf is required (apt-get install qpdf)" >&2; exit 1; }

if [ ! -f "$out/writer/writer.mjs" ] || [ -n "$(find "$ui/annotations" "$ui/document" "$here/entry.ts" "$ui/package-lock.json" \
    -type f -newer "$out/writer/writer.mjs" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/vite.config.mjs")
fi

book="${NIVRA_CORPUS:-$here/../../../shared/corpus}/pdfjs-freeculture.pdf"
if [ ! -f "$out/big.pdf" ] || [ "$book" -nt "$out/big.pdf" ]; then
  qpdf --empty --pages "$book" "$book" "$book" -- "$out/big.pdf"
fi

node "$here/bench.mjs" "$out/writer/writer.mjs" "$out/big.pdf" "$out"
