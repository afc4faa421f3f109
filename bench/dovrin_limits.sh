#!/usr/bin/env bash
# Times dovrin at its limits: the bundled network of 200 frames on 80 links (a ring of 4
# switches with 9 end systems each), plain, with path delays (-u), with the path bound (-e), and
# with the backlog bound as well (-s), which the backlogs of the busiest links between switches
# exceed, so that check is unsatisfiable. Then the route search with -e 5 on dense cyclic
# topologies: links 1..core each list every link 2..core but themselves, link 1 the only first
# link, the highest link the only last link. A case N has N links and the last one unreachable
# (core N-1); a case N:W reaches it only from the core's last link over a chain of W links.
# Last, with -u, topologies whose only way to the target passes a link already on the route
# (BLOCKED_CASES, SHAPE:N with N links): `clique`, link 1 lists a clique of links 2..N-1 and then
# the target N, and the clique's only exit leads back to link 1; `hub`, first links 1 and 2 lead
# to hub link 3, which lists a clique of links 4..N-1 and then the target N, and the clique's
# only exit is the hub.
# Usage: [BLOCKED_CASES="clique:30 ..."] bench/dovrin_limits.sh [BUILD_DIR (default build)] [DENSE_CASES...]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
shift || true
dense_cases=("$@")
((${#dense_cases[@]})) || dense_cases=(13 14 15 16 24 80 20:8 22:8 24:8 26:8 80:8)
need_program "$build/dovrin/dovrin"
top="$repo/examples/rc-limits.topology"
msg="$repo/examples/rc-limits.messages"

printf '%-24s %10s %s\n' options dovrin_s result
run_case() {
  local name=$1
  shift
  timed "$name" "$build/dovrin/dovrin" "$@" -o "$tmp/$name" "$top" "$msg"
  printf '%-24s %10.2f %s\n' "${*:-(none)}" "$elapsed" "$(tail -n 1 "$tmp/$name.out")"
}
run_case plain
run_case delays -u
run_case path_bound -e 50000 -u
run_case backlog_bound -s 10000 -e 50000 -u

# dense_topology LINKS WAY_IN: the topology file of a dense case on standard output.
dense_topology() {
  awk -v n="$1" -v w="$2" 'BEGIN {
    core = w > 0 ? n - w : n - 1
    printf "topology: %d;1\n", n
    for (j = 1; j <= n; j++) {
      np = ns = 0; p = s = ""
      for (c = 1; c <= core; c++) {
        if (j >= 2 && j <= core && c != j) { p = p c " "; np++ }
        if (j <= core && c >= 2 && c != j) { s = s c " "; ns++ }
      }
      if (w > 0 && j > core) { p = p (j - 1) " "; np++ }
      if (w > 0 && j >= core && j < n) { s = s (j + 1) " "; ns++ }
      printf "next_link %d;%d;%d predecessors %ssuccessors %s\n", j, np, ns, p, s
    }
    printf "first_list: 1 last_list: %d \n", n
  }'
}

printf '\n%-24s %10s %s\n' dense_links dovrin_s route
for c in "${dense_cases[@]}"; do
  links=${c%%:*} way_in=0
  [[ $c == *:* ]] && way_in=${c#*:}
  name=dense_${links}_$way_in
  dense_topology "$links" "$way_in" >"$tmp/$name.topology"
  echo "0;1000;$links;1;4;100;0;0;0" >"$tmp/$name.messages"
  timed "$name" "$build/dovrin/dovrin" -e 5 "$tmp/$name.topology" "$tmp/$name.messages"
  # The bound's sum holds a queue term per link of the route after link 1.
  terms=$(grep -m 1 '^(<= ' "$tmp/$name.out" | grep -o 'queue_out_link_[0-9]*' | wc -l || true)
  printf '%-24s %10.2f %s\n' "$c" "$elapsed" "$( ((terms)) && echo "$((terms + 1)) links" || echo none)"
done

# blocked_topology SHAPE LINKS: the topology file of a blocked case on standard output. The
# predecessor lists are the successor lists read backwards.
blocked_topology() {
  awk -v shape="$1" -v n="$2" 'BEGIN {
    lo = shape == "hub" ? 4 : 2; back = lo - 1
    if (shape == "hub") { succ[1] = "3"; succ[2] = "3"; first = "1 2" } else first = "1"
    list = ""
    for (c = lo; c < n; c++) list = list " " c
    succ[back] = substr(list, 2) " " n
    for (c = lo; c < n; c++) {
      s = ""
      for (x = lo; x < n; x++) if (x != c) s = s x " "
      succ[c] = s back
    }
    for (j = 1; j <= n; j++) {
      m = split(succ[j], a, " ")
      for (k = 1; k <= m; k++) { pre[a[k]] = pre[a[k]] j " "; np[a[k]]++ }
    }
    nf = split(first, f, " ")
    printf "topology: %d;%d\n", n, nf
    for (j = 1; j <= n; j++) {
      ns = split(succ[j], a, " ")
      printf "next_link %d;%d;%d predecessors %ssuccessors %s \n", j, np[j] + 0, ns, pre[j], succ[j]
    }
    printf "first_list: %s last_list:", first
    for (k = 1; k <= nf; k++) printf " %d", n
    printf " \n"
  }'
}

read -r -a blocked_cases <<<"${BLOCKED_CASES:-clique:30 clique:50 clique:80 hub:30 hub:50 hub:80}"
printf '\n%-24s %10s %s\n' blocked_links dovrin_s routes
for c in "${blocked_cases[@]}"; do
  shape=${c%%:*} links=${c#*:}
  name=blocked_${shape}_$links
  blocked_topology "$shape" "$links" >"$tmp/$name.topology"
  echo "0;1000;$links;1;4;100;0;0;0" >"$tmp/$name.messages"
  timed "$name" "$build/dovrin/dovrin" -u "$tmp/$name.topology" "$tmp/$name.messages"
  # Each path delay's sum holds a queue term per link of the route after the first link.
  routes=$(grep '^(= (+ .*path_delay_' "$tmp/$name.out" |
    awk '{ n = gsub(/queue_out_link_/, "&"); printf "%s%s", sep, (n ? n + 1 " links" : "none"); sep = ", " }')
  printf '%-24s %10.2f %s\n' "$c" "$elapsed" "$routes"
done
