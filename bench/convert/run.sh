#!/usr/bin/env bash
# Conversions of 100-page documents: a text document to Word against LibreOffice's own PDF import
# (`soffice --infilter=writer_pdf_import --convert-to docx`) on the same file in the same run, and
# the same document to PowerPoint with a JPEG per slide at scale 1.8. Reports time and peak memory.
# A measurement: exits 0 whatever the ratio. NIVRA_BENCH_PAGES (default 100).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
pages=${NIVRA_BENCH_PAGES:-100}
command -v soffice >/dev/null || { echo "soffice is required (scripts/setup-deps.sh --test)" >&2; exit 1; }

paper="${NIVRA_CORPUS:-$here/../../../shared/corpus}/pdfjs-tracemonkey.pdf"
doc="$out/text-$pages.pdf"
if [ ! -f "$doc" ] || [ "$paper" -nt "$doc" ]; then
  copies=$(( (pages + 13) / 14 ))
  args=()
  for _ in $(seq "$copies"); do args+=("$paper"); done
  qpdf --empty --pages "${args[@]}" -- "$out/all.pdf"
  qpdf --empty --pages "$out/all.pdf" "1-$pages" -- "$doc"
  rm -f "$out/all.pdf"
fi

job() {
  local name=$1 target=$2
  (cd "$ui" && BENCH_JOB="$name" BENCH_PDF="$doc" BENCH_OUT="$target" /usr/bin/time -f "%e %M" -o "$out/$name.time" \
    npx vitest run --config "$here/vitest.config.mjs" --reporter dot 2>&1 | grep -E "BENCH|Error|FAIL" || true)
  read -r total kb < <(tail -n 1 "$out/$name.time")
  echo "$name: whole run ${total} s (with the test runner's start), peak $(( kb / 1024 )) MB"
}

job word "$out/ours.docx"
profile=$(mktemp -d)
rm -rf "$out/lo" && mkdir -p "$out/lo"
# LibreOffice's import of a long PDF can take most of an hour; past the limit it is stopped and
# the figure says so. NIVRA_BENCH_LO_SECONDS (default 1200).
lo_limit=${NIVRA_BENCH_LO_SECONDS:-1200}
/usr/bin/time -f "%e %M" -o "$out/lo.time" timeout "$lo_limit" soffice "-env:UserInstallation=file://$profile" --headless --norestore \
  --infilter=writer_pdf_import --convert-to docx --outdir "$out/lo" "$doc" >/dev/null 2>&1 || true
rm -rf "$profile"
# A run stopped from outside leaves a note above the figures; the last line holds them.
read -r lo_s lo_kb < <(tail -n 1 "$out/lo.time")
if ls "$out/lo"/*.docx >/dev/null 2>&1; then
  echo "LibreOffice writer_pdf_import to docx: ${lo_s} s, peak $(( lo_kb / 1024 )) MB"
else
  echo "LibreOffice writer_pdf_import to docx: no file after ${lo_s} s (stopped at the ${lo_limit} s limit or failed), peak so far $(( lo_kb / 1024 )) MB"
fi
job pptx "$out/ours.pptx"
