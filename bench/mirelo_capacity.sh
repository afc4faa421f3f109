#!/usr/bin/env bash
# mirelo near capacity: generated networks of a few kinds and sizes (switches in a line, SxE for
# S switches with E end systems each, "mc" a fifth of the frames multicast; a star of 8 end
# systems; a ring), each run with its period set so that the busiest link's load (which gen_tt
# reports) is 80 % to 110 % of the period. Every run has a cap of CPU seconds (ulimit -t, so that
# the figure does not move with the machine's load). Per load it prints how many runs were
# scheduled (each schedule checked with check_schedule.awk), answered "TT schedule unsuccessful",
# or not decided within the cap, and the most CPU seconds that a scheduled and an unsuccessful
# run took; then the counts per network. Runs go JOBS at a time (default 6).
# Usage: [JOBS=6] bench/mirelo_capacity.sh [BUILD_DIR (default build)] [CAP_CPU_SECONDS (default 60)]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
cap=${2:-60}
jobs=${JOBS:-6}
need_program "$build/bench/gen_tt"
need_program "$build/mirelo/mirelo"

# name | gen_tt options
kinds=(
  "line 4x8|-s 4 -e 8"
  "line 8x1|-s 8 -e 1"
  "line 8x2, mc|-s 8 -e 2 -m 20"
  "star 8|-s 1 -e 8"
  "ring 4x8, mc|-t ring -s 4 -e 8 -m 20"
)
sizes=(100 200 400)
seeds=(1 2 3)
loads=(80 85 90 93 96 100 105 110) # busiest link's load, percent of the period

# run_case ID NET: one capped run; leaves "verdict cpu_seconds" in $tmp/ID.res. The subshell's
# `times` gives the CPU time of mirelo, also when the cap killed it.
run_case() {
  local id=$1 net=$2 status=0 verdict cpu
  (
    ulimit -c 0
    ulimit -t "$cap"
    s=0
    "$build/mirelo/mirelo" -o "$tmp/$id" "$net" >"$tmp/$id.out" 2>"$tmp/$id.err" || s=$?
    times >"$tmp/$id.time"
    exit "$s"
  ) 2>/dev/null || status=$?
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] }
    printf "%.2f", t }' "$tmp/$id.time")
  if ((status == 0)); then
    if awk -f "$repo/bench/check_schedule.awk" "$net" "$tmp/$id.off" >"$tmp/$id.check" 2>&1; then
      verdict=scheduled
    else
      verdict=invalid
    fi
  elif ((status == 1)) && [[ $(tail -n 1 "$tmp/$id.out") == "TT schedule unsuccessful" ]]; then
    verdict=unsuccessful
  elif ((status == 128 + 24 || status == 128 + 9)); then # the cap: SIGKILL when soft and hard limit are one
    verdict=undecided
  else
    verdict="status_$status"
  fi
  echo "$verdict $cpu" >"$tmp/$id.res"
}

# Each case: id | kind | frames | seed | load percent | busiest link's load | period
: >"$tmp/cases"
k=0
for kind in "${kinds[@]}"; do
  IFS='|' read -r name opts <<<"$kind"
  for n in "${sizes[@]}"; do
    for r in "${seeds[@]}"; do
      # shellcheck disable=SC2086 # the options are words
      busiest=$("$build/bench/gen_tt" $opts -n "$n" -r "$r" -o /dev/null 2>&1 |
        sed -n 's/.*carries \([0-9]*\) frames.*/\1/p')
      for pct in "${loads[@]}"; do
        k=$((k + 1))
        period=$(((busiest * 100 + pct / 2) / pct))
        # shellcheck disable=SC2086
        "$build/bench/gen_tt" $opts -n "$n" -r "$r" -p "$period" -o "$tmp/net_$k.txt" 2>/dev/null
        echo "$k|$name|$n|$r|$pct|$busiest|$period" >>"$tmp/cases"
      done
    done
  done
done

# The slow cases sit near 100 %: start them first so that the pool is not left waiting on them.
while IFS='|' read -r id _ _ _ pct _ _; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_case "$id" "$tmp/net_$id.txt" &
done < <(awk -F '|' '{ d = $5 - 97; print (d < 0 ? -d : d) "|" $0 }' "$tmp/cases" | sort -t '|' -k 1,1n -k 2,2n |
  cut -d '|' -f 2-)
wait

while IFS='|' read -r id name n r pct busiest period; do
  echo "$id|$name|$n|$r|$pct|$busiest|$period|$(cat "$tmp/$id.res")"
done <"$tmp/cases" >"$tmp/results"

echo "cap: $cap CPU seconds per run; $(wc -l <"$tmp/cases") runs, $jobs at a time"
printf '%5s %5s %10s %13s %10s %18s %18s\n' load runs scheduled unsuccessful undecided \
  most_cpu_s_sched most_cpu_s_unsucc
awk -F '|' '{
  split($8, v, " "); p = $5; runs[p]++; n[p, v[1]]++
  if (v[2] + 0 > most[p, v[1]]) most[p, v[1]] = v[2] + 0
}
function most_of(p, v) { return n[p, v] ? sprintf("%.2f", most[p, v]) : "-" }
END {
  for (p in runs) printf "%4d%% %5d %10d %13d %10d %18s %18s\n", p, runs[p], n[p, "scheduled"],
    n[p, "unsuccessful"], n[p, "undecided"], most_of(p, "scheduled"), most_of(p, "unsuccessful")
}' "$tmp/results" | sort -n

printf '\nper network (scheduled/unsuccessful/undecided at each load):\n%-16s %6s' network frames
printf ' %9s' "${loads[@]/%/%}"
echo
awk -F '|' -v loads="${loads[*]}" '{
  key = $2 "|" $3; if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
  split($8, v, " "); c[key, $5, v[1]]++
}
END {
  nl = split(loads, l, " ")
  for (i = 1; i <= keys; i++) {
    split(order[i], kn, "|"); printf "%-16s %6d", kn[1], kn[2]
    for (j = 1; j <= nl; j++)
      printf " %9s", c[order[i], l[j], "scheduled"] + 0 "/" c[order[i], l[j], "unsuccessful"] + 0 "/" \
        c[order[i], l[j], "undecided"] + 0
    print ""
  }
}' "$tmp/results"

if grep -q -v -e '|scheduled ' -e '|unsuccessful ' -e '|undecided ' "$tmp/results"; then
  keep_tmp=1
  echo "$me: runs that ended otherwise (id|network|frames|seed|load|busiest|period|verdict cpu):" >&2
  grep -v -e '|scheduled ' -e '|unsuccessful ' -e '|undecided ' "$tmp/results" >&2
  echo "$me: their files are in $tmp" >&2
  exit 1
fi
