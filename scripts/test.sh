#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
logs=$(mktemp -d)
failed_suites=()
passed=0
failed=0

step() { printf '\n== %s ==\n' "$1"; }

# Runs one suite, keeping its output for the summary.
suite() {
  local name=$1
  shift
  step "$name"
  if "$@" 2>&1 | tee "$logs/$name.log"; then :; else failed_suites+=("$name"); fi
}

count_ctest() {
  local log=$1 line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  [ -z "$line" ] && return
  local total fails
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  fails=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

count_vitest() {
  local log=$1 line
  line=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^\s*Tests\s' | tail -1)
  [ -z "$line" ] && return
  local p f
  p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  passed=$((passed + p))
  failed=$((failed + f))
}

step "dependencies"
scripts/setup-deps.sh --test || exit 1

# A private CUPS server for the printing tests; nothing depends on a system CUPS.
step "print server"
print_server=$(mktemp -d)
if scripts/print-server.sh start "$print_server"; then
  export CUPS_SERVER="$print_server/cups.sock" NIVRA_PRINT_SERVER="$print_server"
fi
trap 'scripts/print-server.sh stop "$print_server"; rm -rf "$print_server"' EXIT

step "build (g++, warnings are errors)"
scripts/build.sh -DNIVRA_BUILD_TESTS=ON || exit 1

suite host-unit bash -c "cd build && ctest --output-on-failure -j2"

# A copy of the app that trusts only a CA and a release key made here for the update flow; never installed.
step "build (update test copy)"
update_pki="$root/build-update/pki"
update_port=${NIVRA_UPDATE_PORT:-47443}
rm -rf "$update_pki"
scripts/update-test-pki.sh "$update_pki" &&
  cmake -S . -B build-update -G Ninja -DNIVRA_BUILD_TESTS=OFF -DNIVRA_WERROR=ON \
    -DNIVRA_UPDATE_ENDPOINT="https://127.0.0.1:$update_port/latest.json" \
    -DNIVRA_UPDATE_PUBLIC_KEY="$(base64 -w0 "$update_pki/minisign.pub")" \
    -DNIVRA_UPDATE_CA_FILE="$update_pki/ca.pem" >/dev/null && ninja -C build-update nivra-pdf-reader || exit 1
export NIVRA_UPDATE_BINARY="$root/build-update/nivra-pdf-reader" NIVRA_UPDATE_PKI="$update_pki" NIVRA_UPDATE_PORT="$update_port"

step "build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DNIVRA_BUILD_APP=OFF -DNIVRA_SANITIZE=ON -DNIVRA_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null && ninja -C build-asan || exit 1
suite host-unit-asan bash -c "cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2"

step "build (libFuzzer)"
cmake -S . -B build-fuzz -G Ninja -DNIVRA_BUILD_APP=OFF -DNIVRA_BUILD_TESTS=OFF -DNIVRA_FUZZ=ON -DNIVRA_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null && ninja -C build-fuzz || exit 1
suite host-fuzz bash -c "mkdir -p build-fuzz/corpus && build-fuzz/host/fuzz_ipc_decode -max_total_time=${NIVRA_FUZZ_SECONDS:-30} -print_final_stats=1 build-fuzz/corpus $([ -d host/fuzz/seeds ] && echo host/fuzz/seeds)"

suite ui-unit bash -c "cd ui && npx vitest run"
suite ui-flows bash -c "cd ui && npm run --silent test:flows"
suite host-e2e bash -c "cd ui && NIVRA_BINARY='$root/build/nivra-pdf-reader' npx vitest run --config vitest.e2e.config.ts"

for s in host-unit host-unit-asan; do [ -f "$logs/$s.log" ] && count_ctest "$logs/$s.log"; done
for s in ui-unit ui-flows host-e2e; do [ -f "$logs/$s.log" ] && count_vitest "$logs/$s.log"; done
rm -rf "$logs"

step "summary"
if [ "${#failed_suites[@]}" -gt 0 ]; then
  echo "failed suites: ${failed_suites[*]}"
  [ "$failed" -eq 0 ] && failed=${#failed_suites[@]}
fi
echo "$passed passed, $failed failed"
[ "${#failed_suites[@]}" -eq 0 ]
