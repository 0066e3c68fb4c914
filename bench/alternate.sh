#!/usr/bin/env bash
# Compares two command lines by alternating runs (A B A B ...) and prints the
# median of the pairwise time ratios B/A, which is steadier on a shared
# machine than two separate series.
# Usage: bench/alternate.sh RUNS 'command A' 'command B'
# Example: bench/alternate.sh 15 "old/dirtally $tree >/dev/null" "build/dirtally $tree >/dev/null"
# With PREPARE set, that command runs before every timed run, untimed, and
# nothing is run to warm up: PREPARE='sync; echo 3 > /proc/sys/vm/drop_caches'
# times both commands with a cold page cache.
set -euo pipefail
runs=${1:?usage: alternate.sh RUNS 'command A' 'command B'}
a=${2:?}
b=${3:?}
python3 - "$runs" "$a" "$b" "${PREPARE:-}" <<'PY'
import statistics, subprocess, sys, time
runs, a, b, prepare = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def once(cmd):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True)
    return time.perf_counter() - start
if not prepare:
    once(a); once(b)  # warm the page cache for both
ta, tb = [], []
for _ in range(runs):
    ta.append(once(a)); tb.append(once(b))
ratios = [y / x for x, y in zip(ta, tb)]
print(f"A median {statistics.median(ta) * 1000:.1f} ms, B median {statistics.median(tb) * 1000:.1f} ms, "
      f"median B/A {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f}, {runs} pairs)")
PY
