#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once normally and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the shipped
# programs and checks that no test hook is compiled into them, and runs every fuzz
# target for a short while over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each ctest run's closing line goes to this log; the last line of the run adds them up.
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() {
  ctest "$@" | tee -a "$summary"
}

bash scripts/install-deps.sh

clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h') || {
  echo "clang-format: the files above need formatting"; exit 1; }

cmake --preset test
cmake --build --preset test -j "$jobs"
run_ctest --preset test -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_ctest --preset asan -j "$jobs"

# The shipped programs need the publisher's public key: a pair made for this run, by the
# publisher the test build made (the private half is never kept).
shipped_key=build/shipped-key
rm -rf "$shipped_key"
mkdir -p -m 700 "$shipped_key"
build/test/bin/kelo_publish keygen --private "$shipped_key/private.pem" --public "$shipped_key/public.pem"
rm -f "$shipped_key/private.pem"
cmake --preset default -DKELO_UPDATE_PUBLIC_KEY="$PWD/$shipped_key/public.pem"
cmake --build --preset default -j "$jobs"
bash scripts/check-shipped-programs.sh build/default/bin "$shipped_key/public.pem"

bash scripts/fuzz.sh 15

# The Windows programs, cross-built and tested under Wine. Wine's first start in a new prefix
# is slow, so the prefix is made once per run and one wineserver stays for all tests.
# Qt for Windows: built once per machine into a cache outside the clone (about an hour), or
# unpacked from KELO_QT_WINDOWS_ARCHIVE (see .ci/run).
windows_start=$(date +%s)
qt_windows=$(bash scripts/windows-qt.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$qt_windows"
cmake --build --preset windows -j "$jobs"
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# wineboot runs without a display and leaves a desktop without one behind, on which the first
# windows of the tests would never show: its server is ended, and one persistent server
# serves all tests. Its first program starts Wine's system processes, which keep the output
# they inherit open: started here, they hold no test's output open.
wineboot -i >/dev/null 2>&1
wineserver -k || true
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1
trap 'wineserver -k || true; rm -f "$summary"' EXIT
run_ctest --preset windows
echo "Windows stage: $(( $(date +%s) - windows_start )) s"

# One closing line for all three test runs.
awk '/% tests passed, [0-9]+ tests failed out of [0-9]+/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
