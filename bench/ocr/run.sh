#!/usr/bin/env bash
# OCR against native tesseract with the same models on one thread, in the same run: seconds per
# 300 dpi page for vie+eng and eng, engine load, peak memory, and ten pages on two workers against
# native one page after another.
#   run.sh app    the real app under Xvfb (needs scripts/build.sh): pages recognized through the
#                 dialog, with where the time goes and the longest frame while recognizing
#   run.sh node   the engine the app ships (tesseract.js, its LSTM-only core, Debian's models
#                 gzipped as the build packs them) in Node's worker threads
#   run.sh        both
# Prints one line per figure. A measurement: exits 0 whatever the ratios.
set -euo pipefail
mode="${1:-all}"
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$here/.build"
mkdir -p "$out/lang"
for tool in tesseract pdftoppm soffice img2pdf; do
  command -v "$tool" >/dev/null || { echo "$tool is required (scripts/setup-deps.sh --test)" >&2; exit 1; }
done
tessdata="${NIVRA_TESSDATA:-/usr/share/tesseract-ocr/5/tessdata}"
for lang in eng vie; do
  [ -f "$out/lang/$lang.traineddata.gz" ] || gzip -9 -c "$tessdata/$lang.traineddata" > "$out/lang/$lang.traineddata.gz"
done

# Ten pages of Vietnamese and English prose set by LibreOffice, and ten pages of an English paper.
corpus="${NIVRA_CORPUS:-$here/../../../shared/corpus}"
if [ ! -f "$out/vi-10.pgm" ]; then
  python3 - "$out/vi.txt" <<'PY'
import sys
para = ("Tiếng Việt là ngôn ngữ chính thức của Việt Nam. Hà Nội là thủ đô, còn Thành phố Hồ Chí Minh là "
        "thành phố lớn nhất. Chữ nhận dạng được thêm thành một lớp ẩn, trang nhìn không đổi. "
        "The quick brown fox jumps over the lazy dog; scanned pages become searchable and copyable offline. ")
open(sys.argv[1], "w").write("\n\n".join(para * 3 for _ in range(60)))
PY
  soffice --headless --convert-to pdf --outdir "$out" "$out/vi.txt" >/dev/null 2>&1
  for fmt in "" -png; do
    pdftoppm -r 300 -gray $fmt -f 1 -l 10 "$out/vi.pdf" "$out/vi"
    pdftoppm -r 300 -gray $fmt -f 1 -l 10 "$corpus/pdfjs-tracemonkey.pdf" "$out/en"
  done
  # pdftoppm pads page numbers to the page count's digits.
  for p in "$out"/vi-0*.p?m "$out"/en-0*.p?m "$out"/vi-0*.png "$out"/en-0*.png; do
    [ -f "$p" ] || continue
    n="${p##*-}"
    mv "$p" "${p%-*}-$((10#${n%.*})).${n##*.}"
  done
fi

# The same pictures as image-only PDFs for the app, which renders them back at 300 dpi.
for prefix in vi en; do
  [ -f "$out/$prefix-scan.pdf" ] || img2pdf --imgsize 300dpi -o "$out/$prefix-scan.pdf" $(for i in $(seq 1 10); do echo "$out/$prefix-$i.png"; done)
done

if [ "$mode" = node ] || [ "$mode" = all ]; then
  node "$here/bench.mjs" "$ui" "$out"
fi
if [ "$mode" = app ] || [ "$mode" = all ]; then
  [ -x "$here/../../build/nivra-pdf-reader" ] || { echo "build the app first (scripts/build.sh)" >&2; exit 1; }
  cd "$ui"
  BENCH_DIR="$out" npx vitest run --config "$here/vitest.config.mjs" --reporter default 2>&1 |
    grep -vE "^\s*$|stdout \||RUN|Duration|Start at|Test Files" || true
fi
