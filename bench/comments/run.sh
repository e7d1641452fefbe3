#!/usr/bin/env bash
# FDF export and import of 1,000 comments, and flattening a 100-page filled form, each beside
# `qpdf --flatten-annotations=all` on the same file in the same run. A measurement: exits 0
# whatever the ratio. NIVRA_BENCH_REPS (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
command -v qpdf >/dev/null || { echo "qpdf is required (apt-get install qpdf)" >&2; exit 1; }

if [ ! -f "$out/comments/comments.mjs" ] || [ -n "$(find "$ui/annotations" "$ui/document/pdf" "$here/entry.ts" "$ui/package-lock.json" \
    -type f -newer "$out/comments/comments.mjs" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/vite.config.mjs")
fi

corpus="${NIVRA_CORPUS:-$here/../../../shared/corpus}"
form="$corpus/pdfjs-prefilled_f1040.pdf"
# Fifty copies of the filled two-page form: 100 pages, every field filled.
if [ ! -f "$out/form100.pdf" ] || [ "$form" -nt "$out/form100.pdf" ]; then
  args=()
  for _ in $(seq 50); do args+=("$form"); done
  qpdf --empty --pages "${args[@]}" -- "$out/form100.pdf" || [ $? -eq 3 ]
fi

node "$here/bench.mjs" "$out/comments/comments.mjs" "$corpus/pdfjs-tracemonkey.pdf" "$out/form100.pdf" "$out" "$ui/../assets/fonts"
