#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once normally and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the shipped
# programs and checks what their packages hold (no test hook, no test server), and runs every
# fuzz target for a short while over its seeds; last the Windows programs under Wine and the
# Windows release, signed and installed.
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
# What the packages ship is checked as packed: no test hook, no plain http, no host on this
# machine, the key and the configured servers over https.
cache_value() { # build folder, cache variable
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
check_shipped() { # build folder, folder of the packed programs
  bash scripts/check-shipped-programs.sh --key "$shipped_key/public.pem" \
    --update-host "$(cache_value "$1" KELO_UPDATE_HOST)" \
    --crash-report-host "$(cache_value "$1" KELO_CRASH_REPORT_HOST)" "$2"
}
(cd build/default && cpack >/dev/null)
rm -rf build/default/packed
dpkg-deb -x build/default/kelo-companions_*_amd64.deb build/default/packed
check_shipped build/default build/default/packed/opt/kelo

bash scripts/fuzz.sh 15

# The Windows programs, cross-built and tested under Wine. Wine's first start in a new prefix
# is slow, so the prefix is made once per run and one wineserver stays for all tests.
# Qt for Windows: built once per machine into a cache outside the clone (about 45 minutes), or
# unpacked from KELO_QT_WINDOWS_ARCHIVE (see .ci/run).
windows_start=$(date +%s)
qt_windows=$(bash scripts/windows-qt.sh)
zstd_windows=$(bash scripts/windows-zstd.sh)
cmake --preset windows -DCMAKE_PREFIX_PATH="$qt_windows;$zstd_windows"
cmake --build --preset windows -j "$jobs"
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Wine's desktop process takes the display of the program that starts it, and every later
# program uses the display driver it chose: without a display, wineboot and the console tests
# would leave a desktop behind on which no window can show. So the stage has an Xvfb of its own
# from the start; each windowed test still shows its windows on a display of its own.
stage_display=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$stage_display" 2>/dev/null &
stage_xvfb=$!
for _ in $(seq 100); do [ -s "$stage_display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$stage_display")"
trap 'wineserver -k || true; kill "$stage_xvfb" || true; rm -f "$summary" "$stage_display"' EXIT
# The persistent server first: started after wineboot it finds wineboot's own server still
# running and fails. wineboot starts Wine's system processes with its output to nowhere.
wineserver -p
wineboot -i >/dev/null 2>&1
run_ctest --preset windows
echo "Windows stage: $(( $(date +%s) - windows_start )) s"

# The Windows release as a vendor makes it: the windows-release preset with the key above,
# signed with a code signing certificate made for this run (its authority's key is not kept);
# KeloSetup.exe installs under Wine, and what it installed is checked as the Linux packages are.
release_start=$(date +%s)
signing=build/test-signing
rm -rf "$signing"
bash scripts/lib/test-signing-certificate.sh "$signing"
cmake --preset windows-release -DCMAKE_PREFIX_PATH="$qt_windows;$zstd_windows" \
  -DKELO_UPDATE_PUBLIC_KEY="$PWD/$shipped_key/public.pem" \
  -DKELO_SIGNING_PKCS12="$PWD/$signing/signing.p12" -DKELO_SIGNING_PASSWORD_FILE="$PWD/$signing/signing.pass"
cmake --build --preset windows-release -j "$jobs"
(cd build/windows-release && cpack >/dev/null)
rm -f "$signing/signing.p12" "$signing/signing.pass" "$signing/signing-key.pem"
installed=build/windows-release/installed
rm -rf "$installed"
wine build/windows-release/KeloSetup.exe /S "/D=$(winepath -w "$PWD/$installed")"
for file in build/windows-release/KeloSetup.exe "$installed"/{StartKelo,mftapply,FaultSender,Uninstall}.exe; do
  osslsigncode verify -CAfile "$signing/ca.pem" -in "$file" >"$signing/verify.log" 2>&1 || {
    cat "$signing/verify.log"; echo "$file: the signature does not verify"; exit 1; }
  echo "$file: signed by $(sed -n 's/^[[:space:]]*Subject: //p' "$signing/verify.log" | head -n 1), verified"
done
check_shipped build/windows-release "$installed"
echo "Windows release stage: $(( $(date +%s) - release_start )) s"

# One closing line for all three test runs.
awk '/% tests passed, [0-9]+ tests failed out of [0-9]+/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
