#!/usr/bin/env bash
# What the status line costs: the default listing of the 200,000-file tree
# with standard error on a pseudo-terminal (script(1)) and the list in a
# file, with the status line off (A, DIRTALLY_PROGRESS=0) and on (B), in
# alternating runs. Prints the median of the pairwise ratios B/A.
# Usage: bench/status-line.sh [PAIRS] [TREE]   (DIRTALLY=path overrides
# build/dirtally; TREE, e.g. /usr, replaces the generated tree)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
command -v script >/dev/null || { echo "missing script (util-linux)" >&2; exit 1; }
pairs=${1:-10}
files=200000
tree=${2:-$root/bench/tree/files-$files}
res=$root/bench/results
mkdir -p "$res"
[[ -n ${2:-} ]] || "$root/bench/make-tree.sh" "$tree" "$files"

q() { printf '%q' "$1"; }
export TZ=${TZ:-:/etc/localtime}
# script gives the program a terminal for all three streams; the list goes to
# a file, so the status line is drawn on standard error, and the screen
# (what script copies) is thrown away.
run() {
  local inner="DIRTALLY_PROGRESS=$1 $(q "$dirtally") $(q "$tree") > $(q "$res/status-$1.csv")"
  echo "script -qec $(q "$inner") /dev/null > /dev/null"
}
"$root/bench/alternate.sh" "$pairs" "$(run 0)" "$(run 1)"
cmp "$res/status-0.csv" "$res/status-1.csv"
