#!/usr/bin/env bash
# Runs mirelo and the baseline scheduler ttref (window of 4 frames, Z3's simple solver) on the same
# generated networks, the baseline's own kind (4 switches in a line, 8 end systems each, 70
# links, period 4000, unicast frames), and prints both wall times and their ratio.
# The baseline needs about 25 s at 1000 frames and 300 s at 2000, so those two run on request.
# The baseline's source ttref.cpp is kept outside the repository: BASELINE_SRC names it, by
# default ../shared/bench/ttref.cpp beside the repository's folder.
# Usage: [BASELINE_SRC=ttref.cpp] bench/mirelo_vs_baseline.sh [BUILD_DIR (default build)] [all | FRAME_COUNTS...]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
shift || true
if [[ ${1:-} == all ]]; then
  sizes=(200 500 800 1000 2000)
else
  sizes=("$@")
  ((${#sizes[@]})) || sizes=(200 500 800)
fi
need_program "$build/bench/gen_tt"
need_program "$build/mirelo/mirelo"
baseline_src=${BASELINE_SRC:-$repo/../shared/bench/ttref.cpp}
if [[ ! -f $baseline_src ]]; then
  echo "$me: the baseline source $baseline_src is missing; set BASELINE_SRC to the path of ttref.cpp" >&2
  exit 1
fi
g++ -O2 -o "$tmp/ttref" "$baseline_src" -lz3

printf '%8s %10s %12s %8s\n' frames mirelo_s baseline_s ratio
declare -A mirelo_time
for n in "${sizes[@]}"; do
  net="$tmp/net_$n.txt"
  "$build/bench/gen_tt" -n "$n" -r 1 -o "$net" 2>/dev/null
  timed "mirelo_$n" "$build/mirelo/mirelo" -o "$tmp/mirelo_$n" "$net"
  check_schedule "$net" "$tmp/mirelo_$n.off"
  mirelo_time[$n]=$elapsed
  timed "baseline_$n" "$tmp/ttref" "$net" 4 simple
  if ! grep -q ' bad=0$' "$tmp/baseline_$n.err"; then
    echo "$me: the baseline's schedule at $n frames is not valid: $(cat "$tmp/baseline_$n.err")" >&2
    exit 1
  fi
  printf '%8d %10.2f %12.2f %8s\n' "$n" "${mirelo_time[$n]}" "$elapsed" "$(ratio "$elapsed" "${mirelo_time[$n]}")"
done
if [[ -n ${mirelo_time[1000]:-} && -n ${mirelo_time[2000]:-} ]]; then
  echo "mirelo growth from 1000 to 2000 frames: x$(ratio "${mirelo_time[2000]}" "${mirelo_time[1000]}")"
fi
