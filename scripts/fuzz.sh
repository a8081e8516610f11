#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each over its seed corpus for
# SECONDS seconds (default 10). A finding (a crash, a sanitizer report or a broken
# invariant) stops the script with the failing input saved in build/fuzz/findings.
# New inputs that reach new code go to build/fuzz/corpus/<target>, never into the
# committed seeds. Usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]; with KELO_FUZZ_RUNS=N
# a target also stops after N executions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
shift || true

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "${KELO_FUZZ_JOBS:-$(nproc)}"

# The crash report target writes a dump file per input: in memory when the machine has it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  # The ELF reader must hold no more than its cap, whatever the headers ask for.
  options=()
  if [ "$target" = fuzz_elf_note ]; then options=(-malloc_limit_mb=8); fi
  if [ -n "${KELO_FUZZ_RUNS:-}" ]; then options+=(-runs="$KELO_FUZZ_RUNS"); fi
  # Longer inputs than a parser is ever given only slow a target down: the launcher takes
  # a version answer of at most 4 KiB. The dump makes the crash report's body long: a few
  # KiB reach every case but the 64 KiB scan piece, which UploadBodyTest covers. JSON,
  # settings and INI texts have no size limit to cross, and every construct fits in 4 KiB.
  # The two list readers are compared on lists both accept, where more lines only repeat
  # the same cases. The file list and signed list targets keep 64 KiB to cross their
  # 61,440-byte limit.
  max_len=65536
  case $target in
    fuzz_version_answer | fuzz_multipart_body | fuzz_json_text | fuzz_settings_text | \
      fuzz_profile_ini | fuzz_file_list_differential)
      max_len=4096 ;;
  esac
  echo "== $target: ${seconds}s"
  build/fuzz/fuzz/"$target" "$work" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/findings/$target-" -print_final_stats=1 "${options[@]}" \
    2> "build/fuzz/$target.log" || {
    tail -n 40 "build/fuzz/$target.log"; echo "fuzz: $target found a fault" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "build/fuzz/$target.log" | sed "s/^/$target /"
done
