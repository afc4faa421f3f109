#!/usr/bin/env bash
# Builds the readers' libFuzzer targets (in build-asan/, see scripts/configure.sh) and runs the
# three side by side for FUZZ_SECONDS (30) each, from the examples and the test fixtures.
# Fails on any crash, sanitizer report, leak, or input that takes longer than the per-input
# timeout; the input at fault is kept in build-asan/fuzz/artifacts/, the grown corpora in
# build-asan/fuzz/corpus/. With --no-build it runs targets that are already built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
if [ "${1:-}" != "--no-build" ]; then
  bash scripts/deps.sh
  configure_asan
  cmake --build build-asan -j "$(nproc)" --target "${fuzz_targets[@]}"
fi
seconds=${FUZZ_SECONDS:-30}
declare -A seeds=(
  [mirelo_input_fuzz]="examples/*.txt tests/mirelo/fixtures/*.txt"
  [dovrin_topology_fuzz]="examples/*.topology tests/dovrin/fixtures/*.topology"
  [dovrin_messages_fuzz]="examples/*.messages tests/dovrin/fixtures/*.messages"
)

out=build-asan/fuzz
mkdir -p "$out/artifacts"
pids=()
for t in "${fuzz_targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  # shellcheck disable=SC2086  # the seed patterns are meant to expand
  cp ${seeds[$t]} "$out/corpus/$t/"
  # -close_fd_mask=3 silences the readers' console echo; the fuzzer's own report stays.
  "build-asan/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len=8192 -close_fd_mask=3 \
    -dict=tests/fuzz/readers.dict -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" \
    >"$out/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!fuzz_targets[@]}"; do
  t=${fuzz_targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^Done [0-9]+ runs' "$out/$t.log" || echo done)"
  else
    status=1
    echo "fuzz $t FAILED (log $out/$t.log):"
    tail -n 60 "$out/$t.log"
  fi
done
exit $status
