#!/usr/bin/env bash
# compare_replay.sh <earlier bench_replay> <this bench_replay> [times = 3]: runs the real-file runs of
# both builds one after the other on the same disk (TMPDIR) and cores (CPUS, for taskset), `times`
# times in turn, and prints each build's cost per command at 10,000 and 20,000 commands with the
# ratio this / earlier of each turn; the target is 1.1 at most.
set -euo pipefail
earlier=$1 this=$2 times=${3:-3}
run() {
  if [[ -n "${CPUS:-}" ]]; then taskset -c "$CPUS" "$1" 1 0; else "$1" 1 0; fi 2>/dev/null |
    sed -n 's/^per command beyond the fixed cost: .* us at 1,000, \([0-9]*\) us at 10,000, \([0-9]*\) us at 20,000$/\1 \2/p'
}
ratios10=() ratios20=()
for ((i = 1; i <= times; i++)); do
  read -r e10 e20 < <(run "$earlier")
  read -r t10 t20 < <(run "$this")
  r10=$(echo "scale=3; $t10 / $e10" | bc) r20=$(echo "scale=3; $t20 / $e20" | bc)
  printf 'turn %d: earlier %5d / %5d us, this %5d / %5d us a command at 10,000 / 20,000: %s / %s\n' \
    "$i" "$e10" "$e20" "$t10" "$t20" "$r10" "$r20"
  ratios10+=("$r10") ratios20+=("$r20")
done
range() { printf '%s\n' "$@" | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{print $1 " - " $2}'; }
echo "this / earlier at 10,000: $(range "${ratios10[@]}"); at 20,000: $(range "${ratios20[@]}") (target <= 1.10)"
