#!/usr/bin/env bash
# Times mirelo from 100 to 2000 frames on generated networks of the bundled example's kind
# (4 switches in a line, 8 end systems each, period 4000, a fifth of the frames multicast) and
# checks every schedule it writes.
# Usage: bench/mirelo_scaling.sh [BUILD_DIR (default build)] [FRAME_COUNTS...]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100 200 500 1000 1500 2000)
need_program "$build/bench/gen_tt"
need_program "$build/mirelo/mirelo"

printf '%8s %10s %s\n' frames mirelo_s "growth"
prev=
for n in "${sizes[@]}"; do
  net="$tmp/net_$n.txt"
  "$build/bench/gen_tt" -n "$n" -m 20 -r 1 -o "$net" 2>/dev/null
  timed "mirelo_$n" "$build/mirelo/mirelo" -o "$tmp/mirelo_$n" "$net"
  check_schedule "$net" "$tmp/mirelo_$n.off"
  printf '%8d %10.2f %s\n' "$n" "$elapsed" "${prev:+x$(ratio "$elapsed" "$prev") from $prev_n}"
  prev=$elapsed prev_n=$n
done
