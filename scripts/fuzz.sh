#!/usr/bin/env bash
# Builds the readers' libFuzzer targets (clang, ASan/UBSan, in build-fuzz/) and runs the three
# side by side for FUZZ_SECONDS (30) each, from the examples and the test fixtures. Fails on
# any crash, sanitizer report, leak, or input that takes longer than the per-input timeout;
# the input at fault is kept in build-fuzz/artifacts/, the grown corpora in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
seconds=${FUZZ_SECONDS:-30}
targets=(mirelo_input_fuzz dovrin_topology_fuzz dovrin_messages_fuzz)
declare -A seeds=(
  [mirelo_input_fuzz]="examples/*.txt tests/mirelo/fixtures/*.txt"
  [dovrin_topology_fuzz]="examples/*.topology tests/dovrin/fixtures/*.topology"
  [dovrin_messages_fuzz]="examples/*.messages tests/dovrin/fixtures/*.messages"
)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DFUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

# Each input gets fresh tables of 130-170 MB: with heap poisoning ASan would rewrite their
# shadow at every input (about 2 inputs a second). Indexing into the tables is checked by
# UBSan's bounds check, the readers' stack buffers by ASan.
export ASAN_OPTIONS=poison_heap=0
mkdir -p build-fuzz/artifacts
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  # shellcheck disable=SC2086  # the seed patterns are meant to expand
  cp ${seeds[$t]} "build-fuzz/corpus/$t/"
  # -close_fd_mask=3 silences the readers' console echo; the fuzzer's own report stays.
  "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len=8192 -close_fd_mask=3 \
    -dict=tests/fuzz/readers.dict -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" \
    >"build-fuzz/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^Done [0-9]+ runs' "build-fuzz/$t.log" || echo done)"
  else
    status=1
    echo "fuzz $t FAILED (log build-fuzz/$t.log):"
    tail -n 60 "build-fuzz/$t.log"
  fi
done
exit $status
