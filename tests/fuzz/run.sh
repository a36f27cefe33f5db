#!/usr/bin/env bash
# Builds the fuzz targets (clang, in build-fuzz/ or $FUZZ_BUILD_DIR) and runs
# each for SECONDS seconds (default 60), as many side by side as there are
# cores ($JOBS to change that). Each target starts from its seed corpus in
# tests/fuzz/corpus/NAME and keeps what it finds in BUILD/corpus/NAME, so a
# later run goes on from there; NAME.options holds its own libFuzzer flags.
# An existing build directory is used as it is configured (scripts/sanitize.sh
# makes one that also holds the fuzz targets).
# An input that crashes a target is saved as BUILD/findings/NAME/crash-*,
# and the script ends with status 1.
#
#   tests/fuzz/run.sh 600              every target for ten minutes
#   JOBS=8 tests/fuzz/run.sh 120       all eight at once
#   tests/fuzz/run.sh 60 printer       only the named targets
set -euo pipefail
seconds=${1:-60}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
# Absolute: the targets work in a scratch directory of their own.
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DWELCOMER_FUZZ=ON -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzz_targets >/dev/null

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$here"/*_fuzz.cc; do
    n=$(basename "$src" .cc)
    names+=("${n%_fuzz}")
  done
fi

run_one() {
  local name=$1
  local corpus=$build/corpus/$name findings=$build/findings/$name log=$build/logs/$name.log
  mkdir -p "$corpus" "$findings" "$build/logs"
  local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
               -artifact_prefix="$findings/")
  if [ -f "$here/$name.options" ]; then
    while read -r flag; do
      case $flag in
        -dict=*) flags+=("-dict=$here/${flag#-dict=}") ;;
        ?*) flags+=("$flag") ;;
      esac
    done <"$here/$name.options"
  fi
  local status=0
  "$build/fuzz/${name}_fuzz" "${flags[@]}" "$corpus" "$here/corpus/$name" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf '%-12s ok      %12s executions in %ss\n' "$name" "${runs:-?}" "$seconds"
  else
    printf '%-12s FAILED  %12s executions (status %s): see %s\n' "$name" "${runs:-?}" "$status" "$log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error)' "$log" | head -5 || true
  fi
  return "$status"
}

failed=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
