#!/usr/bin/env bash
# Verifying every signature of a 100 MB signed file, against poppler's pdfsig on the same file in
# the same run; then signing a 1,000-page document against pdfsig -add-signature and sha256sum;
# then saving annotations into it, appended against rewritten; then the longest main-thread block
# while the built app opens and verifies the 100 MB file (needs ui/dist and /usr/bin/chromium).
# A measurement: exits 0 whatever the ratio. NIVRA_BENCH_REPS (default 5).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out"
command -v pdfsig >/dev/null || { echo "pdfsig is required (apt-get install poppler-utils)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is required" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "qpdf is required (apt-get install qpdf)" >&2; exit 1; }
command -v pk12util >/dev/null || { echo "pk12util is required (apt-get install libnss3-tools)" >&2; exit 1; }

if [ ! -f "$out/verifier/verifier.mjs" ] || [ -n "$(find "$ui/signing" "$ui/document/pdf" "$ui/testing/signedFixtures.ts" "$ui/annotations/writer" "$here/entry.ts" "$ui/package-lock.json" \
    -type f -newer "$out/verifier/verifier.mjs" -print -quit)" ]; then
  (cd "$ui" && npx vite build --config "$here/vite.config.mjs")
fi

node "$here/bench.mjs" "$out/verifier/verifier.mjs" "$out"
node "$here/signBench.mjs" "$out/verifier/verifier.mjs" "$out" "${NIVRA_CORPUS:-$here/../../../shared/corpus}" "$here/../../assets/fonts/NotoSans-Regular.ttf"
node "$here/saveBench.mjs" "$out/verifier/verifier.mjs" "$out" "${NIVRA_CORPUS:-$here/../../../shared/corpus}" "$here/../../assets/fonts/NotoSans-Regular.ttf"
if [ -f "$ui/dist/index.html" ]; then
  node "$here/blockBench.mjs" "$ui/dist" "$out/signed-100mb.pdf"
else
  echo "ui/dist is missing: build the app (npm run build) to measure main-thread blocks" >&2
fi
