#!/usr/bin/env bash
# Installs what is missing, checks the C++ files' format, and configures the two builds of
# scripts/configure.sh. Then: build-asan/ (ASan/UBSan) is built and passes every test with
# leak checking, and build/ is built and passes every test; meanwhile the readers' fuzz
# targets, built first, run for 30 s each (scripts/fuzz.sh, log in build-asan/fuzz/ci.log).
# A failing step does not stop the others; the exit status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/configure.sh
jobs=$(nproc)
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
configure_build &
configure_build_pid=$!
configure_asan
wait "$configure_build_pid"

cmake --build build-asan -j "$jobs" --target "${fuzz_targets[@]}"
mkdir -p build-asan/fuzz
bash scripts/fuzz.sh --no-build >build-asan/fuzz/ci.log 2>&1 &
fuzz_pid=$!

status=0
{ cmake --build build-asan -j "$jobs" &&
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"; } || status=1
{ cmake --build build -j "$jobs" && ctest --test-dir build --output-on-failure -j "$jobs"; } || status=1
wait "$fuzz_pid" || status=1
cat build-asan/fuzz/ci.log
exit $status
