#!/usr/bin/env bash
# Downloads and verifies a 100 MB release from a local HTTPS server with the app's updater, and
# with curl plus minisign -V on the same file in the same run: wall time and peak memory of each.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
size_mb=${NIVRA_BENCH_UPDATE_MB:-100}
rounds=${NIVRA_BENCH_ROUNDS:-3}
cmake -S . -B build-bench -G Ninja -DNIVRA_BUILD_APP=OFF -DNIVRA_BUILD_TESTS=OFF -DNIVRA_BUILD_BENCH=ON >/dev/null
ninja -C build-bench update_bench >/dev/null

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
scripts/update-test-pki.sh "$work"
mkdir -p "$work/www" "$work/app"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/www/package.bin"
minisign -S -s "$work/minisign.key" -m "$work/www/package.bin" -x "$work/package.minisig" -t "version:9.0.0" >/dev/null

coproc SERVER { exec /usr/bin/python3 scripts/update-server.py --root "$work/www" --cert "$work/server.pem" --key "$work/server.key"; }
server=$SERVER_PID
read -r _ port <&"${SERVER[0]}"
base="https://127.0.0.1:$port"
signature=$(base64 -w0 "$work/package.minisig")
printf '{"version":"9.0.0","platforms":{"linux-x86_64":{"url":"%s/package.bin","signature":"%s"}}}' \
  "$base" "$signature" >"$work/www/latest.json"
pubkey=$(base64 -w0 "$work/minisign.pub")
printf '%s' "$pubkey" >"$work/pubkey.b64"

# Prints "seconds peak-KiB" for one command.
measure() {
  local out="$work/time.txt"
  /usr/bin/time -f "%e %M" -o "$out" "$@" >/dev/null
  cat "$out"
}

echo "package: $size_mb MiB, $rounds rounds, same server and file for both"
for i in $(seq "$rounds"); do
  printf 'old' >"$work/app/nivra-pdf-reader"
  chmod 755 "$work/app/nivra-pdf-reader"
  read -r ours_s ours_kb < <(measure build-bench/bench/update_bench "$base/latest.json" "$work/pubkey.b64" "$work/ca.pem" \
    "$work/app/nivra-pdf-reader")
  cmp -s "$work/app/nivra-pdf-reader" "$work/www/package.bin" || { echo "the installed binary differs" >&2; exit 1; }
  rm -f "$work/ref.bin"
  read -r curl_s curl_kb < <(measure curl -sf --cacert "$work/ca.pem" -o "$work/ref.bin" "$base/package.bin")
  read -r mini_s mini_kb < <(measure minisign -V -q -p "$work/minisign.pub" -m "$work/ref.bin" -x "$work/package.minisig")
  ref_s=$(echo "$curl_s + $mini_s" | bc -l)
  ref_kb=$((curl_kb > mini_kb ? curl_kb : mini_kb))
  printf 'round %d: ours %.2f s, %d KiB peak | curl + minisign -V %.2f s, %d KiB peak | ratio %.2f\n' \
    "$i" "$ours_s" "$ours_kb" "$ref_s" "$ref_kb" "$(echo "$ours_s / $ref_s" | bc -l)"
done
