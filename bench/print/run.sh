#!/usr/bin/env bash
# A 300-page corpus-derived document printed at 300 dpi from the real app to a queue of a private
# CUPS server whose jobs land as PDF files, against `lp` of the same file to the same queue in the
# same run. Reports the time until CUPS has the whole job and until it is done, peak memory of the
# host and its web process, and the longest frame while printing. A measurement: exits 0 whatever
# the ratio. Needs the app built (scripts/build.sh). NIVRA_BENCH_PAGES (default 300).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
out="$here/.build"
mkdir -p "$out"
pages=${NIVRA_BENCH_PAGES:-300}
[ -x "$root/build/nivra-pdf-reader" ] || { echo "build the app first (scripts/build.sh)" >&2; exit 1; }

paper="${NIVRA_CORPUS:-$here/../../../shared/corpus}/pdfjs-tracemonkey.pdf"
doc="$out/book-$pages.pdf"
if [ ! -f "$doc" ] || [ "$paper" -nt "$doc" ]; then
  copies=$(( (pages + 13) / 14 ))
  args=()
  for _ in $(seq "$copies"); do args+=("$paper"); done
  qpdf --empty --pages "${args[@]}" -- "$out/all.pdf"
  qpdf --empty --pages "$out/all.pdf" "1-$pages" -- "$doc"
  rm -f "$out/all.pdf"
fi

server=$(mktemp -d)
trap '"$root/scripts/print-server.sh" stop "$server"; rm -rf "$server"' EXIT
"$root/scripts/print-server.sh" start "$server" >/dev/null
cat >"$server/job.test" <<'TEST'
{ OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes job-state }
TEST

cd "$root/ui"
BENCH_SERVER="$server" BENCH_PDF="$doc" BENCH_PAGES="$pages" CUPS_SERVER="$server/cups.sock" \
  npx vitest run --config "$here/vitest.config.mjs" --reporter default 2>&1 | tee /tmp/p3bench-full.log | grep -E "printed|until|peak|longest|stall|step|said|Job|Error|FAIL|✓|×" || true
