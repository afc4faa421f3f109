#!/usr/bin/env bash
# Times dovrin at its limits: the bundled network of 200 frames on 80 links (a ring of 4
# switches with 9 end systems each), plain, with path delays (-u), with the path bound (-e), and
# with the backlog bound as well (-s), which the backlogs of the busiest links between switches
# exceed, so that check is unsatisfiable.
# Usage: bench/dovrin_limits.sh [BUILD_DIR (default build)]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$repo/build}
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
