#!/usr/bin/env bash
# Times dirtally against GNU find and bfs printing the same fields for every
# file of a generated tree, and measures dirtally's peak memory.
# Usage: bench/run.sh   (DIRTALLY=path overrides build/dirtally; BENCH_RUNS=n;
# BENCH_ALTERNATE_RUNS=n pairs of alternating runs; BENCH_MILLION=1 also
# measures the peak memory over a million files)
# Needs hyperfine, bfs, find, /usr/bin/time, python3: scripts/install-deps.sh --bench
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")  # relative to the caller's directory
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
for tool in hyperfine bfs find python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done

files=200000
tree=$root/bench/tree/files-$files
big=$root/bench/tree/files-$((2 * files))  # twice the files, one level deeper
res=$root/bench/results
mkdir -p "$res"
"$root/bench/make-tree.sh" "$tree" "$files"
"$root/bench/make-tree.sh" "$big" $((2 * files))

# Same fields as dirtally's default columns; find has no extension, so the
# name is printed again. %B is the creation time (GNU find 4.9.0 prints it
# as "-- ::" where it cannot read it, as on this machine).
fmt='"%f",%s,%TY-%Tm-%Td %TH:%TM:%.2TS,%AY-%Am-%Ad %AH:%AM:%.2AS,%BY-%Bm-%Bd %BH:%BM:%.2BS,"%f","%h"\r\n'
q() { printf '%q' "$1"; }
# With TZ unset, glibc stats /etc/localtime on every localtime() call, which
# makes GNU find several times slower; same zone, read once, for all tools.
export TZ=${TZ:-:/etc/localtime}
# Every tool writes to a real file on the same disk (dirtally treats a terminal
# differently), through the same shell redirection, so the comparison is fair.
hyperfine --warmup 2 --runs "${BENCH_RUNS:-10}" --style basic \
  --export-json "$res/times.json" --export-markdown "$res/times.md" \
  -n dirtally "$(q "$dirtally") $(q "$tree") > $(q "$res/dirtally.csv")" \
  -n find "find $(q "$tree") -type f -printf '$fmt' > $(q "$res/find.csv")" \
  -n bfs "bfs $(q "$tree") -type f -printf '$fmt' > $(q "$res/bfs.csv")" \
  > "$res/hyperfine.log" 2>&1 || { cat "$res/hyperfine.log" >&2; exit 1; }

# The same with a name filter: dirtally's /INCLUDE against -name.
hyperfine --warmup 2 --runs "${BENCH_RUNS:-10}" --style basic \
  --export-json "$res/filtered.json" --export-markdown "$res/filtered.md" \
  -n 'dirtally /INCLUDE' "$(q "$dirtally") /INCLUDE '*.txt' $(q "$tree") > $(q "$res/dirtally-txt.csv")" \
  -n 'find -name' "find $(q "$tree") -type f -name '*.txt' -printf '$fmt' > $(q "$res/find-txt.csv")" \
  -n 'bfs -name' "bfs $(q "$tree") -type f -name '*.txt' -printf '$fmt' > $(q "$res/bfs-txt.csv")" \
  > "$res/hyperfine-filtered.log" 2>&1 || { cat "$res/hyperfine-filtered.log" >&2; exit 1; }

# Peak resident set size in KiB, from one run.
peak_kib() { /usr/bin/time -f %M -o "$res/time.txt" "$dirtally" "$1" > "$res/peak.csv" 2>/dev/null; cat "$res/time.txt"; }
peak=$(peak_kib "$tree")
peak_big=$(peak_kib "$big")

# dirtally writes a title, an empty line and a header before the file lines.
count=$(find "$tree" -type f | wc -l)
lines=$(( $(wc -l < "$res/dirtally.csv") - 3 ))

count_txt=$(find "$tree" -type f -name '*.txt' | wc -l)
lines_txt=$(( $(wc -l < "$res/dirtally-txt.csv") - 3 ))

python3 - "$res/times.json" "$files" "$peak" "$peak_big" "$count" "$lines" "$res/filtered.json" "$count_txt" "$lines_txt" <<'EOF'
import json, sys
path, files, peak, peak_big, count, lines, filtered, count_txt, lines_txt = sys.argv[1:]
mean = {r["command"]: r for r in json.load(open(path))["results"]}
for name, r in mean.items():
    print(f"{name:9} {r['mean'] * 1000:8.1f} ms ± {r['stddev'] * 1000:5.1f} ms  ({files} files)")
d = mean["dirtally"]["mean"]
print(f"ratio dirtally/find {d / mean['find']['mean']:.2f}, dirtally/bfs {d / mean['bfs']['mean']:.2f}")
fmean = {r["command"]: r for r in json.load(open(filtered))["results"]}
for name, r in fmean.items():
    print(f"{name:17} {r['mean'] * 1000:8.1f} ms ± {r['stddev'] * 1000:5.1f} ms  (*.txt of {files} files)")
fd = fmean["dirtally /INCLUDE"]["mean"]
print(f"filtered: dirtally/find {fd / fmean['find -name']['mean']:.2f}, dirtally/bfs {fd / fmean['bfs -name']['mean']:.2f},"
      f" filtered/unfiltered dirtally {fd / d:.2f}")
print(f"dirtally /INCLUDE lines {lines_txt} for {count_txt} .txt files: {'OK' if lines_txt == count_txt else 'MISMATCH'}")
print(f"dirtally peak RSS {peak} KiB ({files} files), {peak_big} KiB ({2 * int(files)} files)")
print(f"dirtally lines {lines} for {count} files: {'OK' if lines == count else 'MISMATCH'}")
EOF
echo "details: $res/times.md, $res/times.json"

# Alternating runs (A B A B ...), median of the pairwise ratios, which a busy
# machine disturbs far less than two separate series: dirtally against bfs
# and GNU find, and its status queries sent ahead of the walk (the default)
# against asked one by one; warm, and with the page cache emptied before
# every run where that is allowed.
source "$root/bench/warm-and-cold.sh"
out=$(q "$res/alternate.csv")
ahead="$(q "$dirtally") $(q "$tree") > $out"
warm_and_cold "${BENCH_ALTERNATE_RUNS:-7}" \
  "bfs (A) against dirtally (B)" "bfs $(q "$tree") -type f -printf '$fmt' > $out" "$ahead" \
  "GNU find (A) against dirtally (B)" "find $(q "$tree") -type f -printf '$fmt' > $out" "$ahead" \
  "dirtally asking for each status in turn (A) against asking ahead (B)" "DIRTALLY_PARALLEL=0 $ahead" "$ahead"
rm -f "$res/alternate.csv"

# Peak memory over a tree of a million files (made once, then kept).
if [[ -n ${BENCH_MILLION:-} ]]; then
  million=$root/bench/tree/files-1000000
  "$root/bench/make-tree.sh" "$million" 1000000
  echo "dirtally peak RSS $(peak_kib "$million") KiB (1000000 files)"
fi
