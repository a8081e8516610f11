#!/usr/bin/env bash
# Every benchmark in one table: Kelo beside the tool people would reach for instead (curl,
# curl -F, cp -a), each against nginx and PHP on loopback, medians of several runs with
# Kelo and its peer alternated run by run; and the update download over a shaped link (50 ms
# round trip at 20 and at 100 Mbit/s, made of loopback inside a network namespace of its own,
# so nothing leaves the machine) beside the link's physical limit and curl; and a signed patch
# release beside the same release fetched whole (bytes nginx sent, time, peak memory). Builds its own tree (build/bench, Release, the
# update and crash servers fixed at 127.0.0.1:PORT and PORT+1) after installing the
# Debian packages it needs (skipped with --no-install).
#
# Usage: bash scripts/bench.sh [--runs N] [--wan-runs N] [--port PORT] [--build-type TYPE]
#                              [--no-install] [--only-network] [--only-patch]
#        (defaults: 5 runs, 3 runs of each shaped-link row, port 18500, Release;
#        --only-network runs only the download rows: P2, P7 and P8; --only-patch only the
#        patch rows: P6 and P6b)
# The whole output goes to build/bench/bench.log, the table also to build/bench/table.md.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
runs=5
port=18500
build_type=Release
install_deps=yes
wan_runs=3
rows=all
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --build-type) build_type=$2; shift 2 ;;
    --wan-runs) wan_runs=$2; shift 2 ;;
    --no-install) install_deps=no; shift ;;
    --only-network) rows=network; shift ;;
    --only-patch) rows=patch; shift ;;
    *) echo "usage: bash scripts/bench.sh [--runs N] [--wan-runs N] [--port PORT] [--build-type TYPE]" \
         "[--no-install] [--only-network] [--only-patch]" >&2
       exit 2 ;;
  esac
done
[ "$runs" -ge 5 ] 2> /dev/null || { echo "bench: at least 5 runs make a median worth reading" >&2; exit 2; }
[ "$wan_runs" -ge 1 ] 2> /dev/null || { echo "bench: --wan-runs needs at least 1 run" >&2; exit 2; }
# The shaped link needs a network namespace and tc, so root.
[ "$(id -u)" -eq 0 ] || { echo "bench: the shaped-link rows need root (unshare -n, tc)" >&2; exit 2; }

if [ "$install_deps" = yes ]; then bash "$root/scripts/install-deps.sh"; fi

# The benchmarks' programs talk plain HTTP to loopback servers; the signed rows use the
# build tree's test key.
launcher=(-G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DKELO_BUILD_TESTS=ON -DKELO_WERROR=ON
  -DKELO_ALLOW_UNSIGNED_UPDATES=ON -DKELO_UPDATE_URL_SCHEME=http -DKELO_CRASH_REPORT_URL_SCHEME=http
  -DKELO_UPDATE_HOST="127.0.0.1:$port" -DKELO_CRASH_REPORT_HOST="127.0.0.1:$((port + 1))" -DKELO_NOT_FOR_RELEASE=ON)
if command -v ccache > /dev/null; then launcher+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" "${launcher[@]}" > /dev/null
benchmarks=(launcher_start_benchmark launcher_download_benchmark applier_apply_benchmark
  crash_upload_benchmark update_road_test launcher_wan_benchmark launcher_patch_benchmark)
case "$rows" in
  network) benchmarks=(launcher_download_benchmark launcher_wan_benchmark) ;;
  patch) benchmarks=(launcher_patch_benchmark) ;;
esac
cmake --build "$build" -j "$(nproc)" --target "${benchmarks[@]}"

# Like ctest's sandbox: the programs keep their settings and temporary files in the tree.
sandbox=$build/bench-home
rm -rf "$sandbox"
mkdir -p "$sandbox/config" "$sandbox/runtime" "$sandbox/tmp"
chmod 700 "$sandbox/runtime"
export HOME=$sandbox XDG_CONFIG_HOME=$sandbox/config XDG_RUNTIME_DIR=$sandbox/runtime
export TMPDIR=$sandbox/tmp KELO_BIN_DIR=$build/bin KELO_SOURCE_DIR=$root
export KELO_UPDATE_HOST=127.0.0.1:$port KELO_CRASH_REPORT_HOST=127.0.0.1:$((port + 1))
export LC_ALL=C.UTF-8 no_proxy='*' NO_PROXY='*'
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY QT_QPA_PLATFORM WAYLAND_DISPLAY

log=$build/bench.log
table=$build/table.md
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
: > "$log"
run() { # benchmark arguments...
  echo "== $*" | tee -a "$log"
  stdbuf -oL "$build/tests/$1" "${@:2}" 2>&1 | tee -a "$log" | grep -v '^BENCH|' || true
}
[ "$rows" != all ] || run e2e/launcher/launcher_start_benchmark "$runs"
[ "$rows" = patch ] || run e2e/launcher/launcher_download_benchmark "$runs" 500 2000
# 25 ms each way through the delaying proxy; the proxy listens on PORT+2 in the namespace.
for rate in 20 100; do
  [ "$rows" != patch ] || break
  echo "== WAN profile: 50 ms round trip, $rate Mbit/s, $wan_runs runs" | tee -a "$log"
  stdbuf -oL unshare -n bash "$root/scripts/bench/wan.sh" \
    "$build/tests/e2e/launcher/launcher_wan_benchmark" "$wan_runs" "$rate" 25 "$((port + 2))" 2>&1 |
    tee -a "$log" | grep -v '^BENCH|' || true
done
# A signed patch release beside its whole files: a realistic pair, and one 200 MiB file.
[ "$rows" = network ] || run e2e/launcher/launcher_patch_benchmark "$runs" 200
# The rows on loopback that need no network: the apply, the crash upload and the update road.
if [ "$rows" = all ]; then
  run unit/applier/applier_apply_benchmark "$runs" 200
  run e2e/crash_reporter/crash_upload_benchmark "$runs" 200
  # The update road test times "确 定" → the restarted client; it has no peer.
  echo "== update road, $runs runs" | tee -a "$log"
  road=()
  for ((i = 0; i < runs; i++)); do
    # The applier waits for every StartKelo.exe of the user, other installations' ones too.
    others=$(pgrep -xc StartKelo.exe || true)
    seconds=$("$build/tests/e2e/update_road/update_road_test" \
      --gtest_filter=Roads/UpdateRoadOfEveryKind.UpdateEndsWithTheNewClientRunning/Plain 2>&1 | tee -a "$log" |
      sed -n 's/^From "确 定" to the restarted client: \([0-9.e-]*\) s$/\1/p')
    echo "  run $i: ${seconds:-failed} s (other launchers at its start: $others)" | tee -a "$log"
    [ -n "$seconds" ] && road+=("$seconds")
  done
  if [ ${#road[@]} -gt 0 ]; then
    printf '%s\n' "${road[@]}" | sort -g | awk '{ v[NR] = $1 } END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "BENCH|P5 \"确 定\" → client restarted|%.3f s (%d runs)|—|—|—|≤ 1 s|%s\n", m, NR, m <= 1 ? "met" : "NOT met"
    }' >> "$log"
  else
    printf 'BENCH|P5 "确 定" → client restarted|the update road failed|—|—|—|≤ 1 s|NOT met\n' >> "$log"
  fi
fi
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
{
  python3 "$root/scripts/bench/table.py" < "$log"
  echo
  echo "Medians of $runs runs each (the shaped-link rows: $wan_runs), Kelo and its peers in turn;" \
    "$build_type build."
  echo "Machine: $cpu, $(nproc) cores, $memory RAM, $(uname -sr)."
  echo "Load average (1, 5, 15 min): $load_before before, $load_after after."
} | tee "$table"
echo "The runs one by one: $log"
