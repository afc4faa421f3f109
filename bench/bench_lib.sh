# Shared by the benchmark scripts (sourced, not run): where things are, a scratch directory, and
# timed runs whose console output goes to files and whose exit status is checked.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
me=$(basename "$0")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/${me%.sh}.XXXXXX")
# A failed run keeps the scratch directory so that its console output can be read.
trap '[[ -n ${keep_tmp:-} ]] || rm -rf "$tmp"' EXIT

need_program() {
  if [[ ! -x $1 ]]; then
    echo "$me: $1 is missing; build it first (cmake --build BUILD --target $(basename "$1"))" >&2
    exit 1
  fi
}

# timed NAME COMMAND...: runs COMMAND with standard output in $tmp/NAME.out and standard error in
# $tmp/NAME.err, leaves its wall time in seconds in $elapsed, and stops the script unless it exits
# with status $want_status (0 unless set).
timed() {
  local name=$1 t0 status=0
  shift
  t0=$(date +%s.%N)
  "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
  elapsed=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  if ((status != ${want_status:-0})); then
    keep_tmp=1
    echo "$me: $name: $(basename "$1") exited with status $status after $elapsed s" >&2
    echo "$me: its output is in $tmp/$name.out and $tmp/$name.err; last lines:" >&2
    tail -n 3 "$tmp/$name.out" "$tmp/$name.err" >&2
    exit 1
  fi
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

# check_schedule INPUT OFFSET_FILE: the offsets must satisfy mirelo's constraints.
check_schedule() {
  if ! awk -f "$repo/bench/check_schedule.awk" "$1" "$2" >"$tmp/check.txt" 2>&1; then
    keep_tmp=1
    echo "$me: invalid schedule in $2:" >&2
    head -n 5 "$tmp/check.txt" >&2
    exit 1
  fi
}
