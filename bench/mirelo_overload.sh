#!/usr/bin/env bash
# Overloaded networks, whose busiest link carries more frames than its period has offsets: no
# schedule exists, and mirelo must end each run with "TT schedule unsuccessful" (exit status 1)
# within seconds. Beside them, networks near capacity that fit: each must still be scheduled, and
# its schedule passes check_schedule.awk. The period is set against the busiest link's load,
# which gen_tt reports.
# Usage: bench/mirelo_overload.sh [BUILD_DIR (default build)]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
need_program "$build/bench/gen_tt"
need_program "$build/mirelo/mirelo"
limit=600 # seconds for one run before it counts as hung

# name | gen_tt options | period minus the busiest link's load
cases=(
  "one route, unicast|-n 200 -s 2 -e 1 -r 1|-1"
  "one route, unicast|-n 200 -s 2 -e 1 -r 1|-10"
  "one route, multicast|-n 500 -s 2 -e 2 -m 20 -r 1|-1"
  "star, unicast|-n 300 -s 1 -e 8 -r 1|-1"
  "line, unicast|-n 500 -r 1|-1"
  "line, unicast|-n 500 -r 1|-10"
  "line, multicast|-n 1000 -m 20 -r 25|-1"
  "ring, multicast|-n 800 -t ring -m 20 -r 1|-1"
  "one route, multicast|-n 500 -s 2 -e 2 -m 20 -r 1|6"
  "line, unicast|-n 500 -r 1|3"
  "line, multicast|-n 1000 -m 20 -r 25|6"
  "ring, multicast|-n 800 -t ring -m 20 -r 1|3"
)

printf '%-22s %6s %5s %6s %10s  %s\n' network frames load period mirelo_s result
k=0
for c in "${cases[@]}"; do
  IFS='|' read -r name opts delta <<<"$c"
  k=$((k + 1))
  net="$tmp/net_$k.txt"
  # shellcheck disable=SC2086 # the options are words
  load=$("$build/bench/gen_tt" $opts -o /dev/null 2>&1 | sed -n 's/.*carries \([0-9]*\) frames.*/\1/p')
  period=$((load + delta))
  # shellcheck disable=SC2086
  "$build/bench/gen_tt" $opts -p "$period" -o "$net" 2>/dev/null
  frames=$(head -n 1 "$net" | cut -d ';' -f 1)
  if ((period < load)); then
    want_status=1 timed "mirelo_$k" timeout "$limit" "$build/mirelo/mirelo" -o "$tmp/mirelo_$k" "$net"
    if [[ $(tail -n 1 "$tmp/mirelo_$k.out") != "TT schedule unsuccessful" ]]; then
      keep_tmp=1
      echo "$me: $name at period $period did not end with TT schedule unsuccessful; see $tmp/mirelo_$k.out" >&2
      exit 1
    fi
    result="TT schedule unsuccessful"
  else
    timed "mirelo_$k" timeout "$limit" "$build/mirelo/mirelo" -o "$tmp/mirelo_$k" "$net"
    check_schedule "$net" "$tmp/mirelo_$k.off"
    result="scheduled, $(grep -c '(pop)' "$tmp/mirelo_$k.out" || true) windows widened"
  fi
  printf '%-22s %6d %5d %6d %10.2f  %s\n' "$name" "$frames" "$load" "$period" "$elapsed" "$result"
done
