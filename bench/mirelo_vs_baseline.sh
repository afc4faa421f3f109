#!/usr/bin/env bash
# Runs mirelo and the baseline on the same generated networks (4 switches in a line, 8 end
# systems each, 70 links, period 4000, unicast frames) and prints both wall times and their
# ratio (baseline / mirelo) per size. The baseline is tt_baseline, built with the project:
# mirelo's own run on the solver layer's pass-through context, every assertion handed to Z3 as
# it is, so the ratio is what the layer's own work saves. Both schedules are checked.
# BASELINE_SRC names an external baseline's source instead (a program on Z3's C API run as
# `PROGRAM NET 4 simple`, which ends its standard error with " bad=0" for a valid schedule).
# The baseline needs 25 to 55 s at 1000 frames and 4.5 to 8.5 minutes at 2000, so those two
# run with `all` or when named.
# Usage: [BASELINE_SRC=file.cpp] bench/mirelo_vs_baseline.sh [BUILD_DIR (default build)] [all | FRAME_COUNTS...]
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
if [[ -n ${BASELINE_SRC:-} ]]; then
  if [[ ! -f $BASELINE_SRC ]]; then
    echo "$me: the baseline source $BASELINE_SRC is missing" >&2
    exit 1
  fi
  g++ -O2 -o "$tmp/external_baseline" "$BASELINE_SRC" -lz3
  echo "baseline: $BASELINE_SRC"
else
  need_program "$build/bench/tt_baseline"
  echo "baseline: tt_baseline (mirelo's run on the pass-through context)"
fi

printf '%8s %10s %12s %8s\n' frames mirelo_s baseline_s ratio
declare -A mirelo_time
for n in "${sizes[@]}"; do
  net="$tmp/net_$n.txt"
  "$build/bench/gen_tt" -n "$n" -r 1 -o "$net" 2>/dev/null
  timed "mirelo_$n" "$build/mirelo/mirelo" -o "$tmp/mirelo_$n" "$net"
  check_schedule "$net" "$tmp/mirelo_$n.off"
  mirelo_time[$n]=$elapsed
  if [[ -n ${BASELINE_SRC:-} ]]; then
    timed "baseline_$n" "$tmp/external_baseline" "$net" 4 simple
    if ! grep -q ' bad=0$' "$tmp/baseline_$n.err"; then
      keep_tmp=1
      echo "$me: the baseline's schedule at $n frames is not valid: $(tail -n 1 "$tmp/baseline_$n.err")" >&2
      exit 1
    fi
  else
    timed "baseline_$n" "$build/bench/tt_baseline" -o "$tmp/baseline_$n" "$net"
    check_schedule "$net" "$tmp/baseline_$n.off"
  fi
  printf '%8d %10.2f %12.2f %8s\n' "$n" "${mirelo_time[$n]}" "$elapsed" "$(ratio "$elapsed" "${mirelo_time[$n]}")"
done
if [[ -n ${mirelo_time[1000]:-} && -n ${mirelo_time[2000]:-} ]]; then
  echo "mirelo growth from 1000 to 2000 frames: x$(ratio "${mirelo_time[2000]}" "${mirelo_time[1000]}")"
fi
