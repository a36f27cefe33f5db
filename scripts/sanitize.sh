#!/usr/bin/env bash
# Builds the whole suite once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, in build-sanitize/ or
# $SANITIZE_BUILD_DIR) and runs every test under them: the unit tests and the
# whole-program tests, whose welcomer and bbsfiles are the sanitized ones.
# Any report fails. The build is the fuzzing build (-DWELCOMER_FUZZ=ON), so
# it also holds the fuzz targets: FUZZ_BUILD_DIR=build-sanitize
# tests/fuzz/run.sh then runs them without building anything again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# -O1 with line tables: quick to build, quick enough to run, and every
# report still names the file and line.
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DWELCOMER_FUZZ=ON -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The one known leak (inside ncurses when newterm fails) is suppressed in
# platform/terminal_console.cc, where every sanitized program carries it.
ctest --test-dir "$build" --output-on-failure -j"$jobs"
