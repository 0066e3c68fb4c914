#!/usr/bin/env bash
# Times the MD5 and SHA256 columns against md5sum and sha256sum: over the
# generated tree of small files (against `find -exec ... {} +` and hashdeep,
# which hashes with several threads), and over one 1 GiB file; both columns
# at once against the two tools one after the other; measures peak memory.
# Usage: bench/digests.sh   (DIRTALLY=path overrides build/dirtally;
# BENCH_RUNS=n; BENCH_FILES=n files in the tree, default 200000)
# Needs hyperfine, find, hashdeep, /usr/bin/time: scripts/install-deps.sh --bench
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
for tool in hyperfine find md5sum sha256sum hashdeep /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done

files=${BENCH_FILES:-200000}
runs=${BENCH_RUNS:-5}
tree=$root/bench/tree/files-$files
large_dir=$root/bench/tree/large
large=$large_dir/1GiB.bin
res=$root/bench/results/digests
mkdir -p "$res" "$large_dir"
"$root/bench/make-tree.sh" "$tree" "$files"
if [[ ! -f "$large" || $(stat -c %s "$large") -ne 1073741824 ]]; then
  head -c 1073741824 /dev/urandom > "$large"
fi
q() { printf '%q' "$1"; }

# Every tool writes to a file on the same disk; the page cache is warm for all.
bench() {  # name of the result, then hyperfine's -n/command pairs
  local name=$1; shift
  hyperfine --warmup 1 --runs "$runs" --style basic \
    --export-json "$res/$name.json" --export-markdown "$res/$name.md" "$@" \
    > "$res/$name.log" 2>&1 || { cat "$res/$name.log" >&2; exit 1; }
}

for algo in md5 sha256; do
  column=$([[ $algo == md5 ]] && echo MD5 || echo SHA256)
  bench "tree-$algo" \
    -n "dirtally /$column" "$(q "$dirtally") /USECOLUMNS NAME,$column $(q "$tree") > $(q "$res/out.csv")" \
    -n "find -exec ${algo}sum" "find $(q "$tree") -type f -exec ${algo}sum {} + > $(q "$res/out.txt")" \
    -n "hashdeep -c $algo" "hashdeep -c $algo -r $(q "$tree") > $(q "$res/out.txt")"
  bench "large-$algo" \
    -n "dirtally /$column" "$(q "$dirtally") /USECOLUMNS NAME,$column $(q "$large_dir") > $(q "$res/out.csv")" \
    -n "${algo}sum" "${algo}sum $(q "$large") > $(q "$res/out.txt")"
  # The digest must agree with the reference tool's.
  "$dirtally" /NOTITLE /USECOLUMNS "$column" "$large_dir" | tail -n 1 | tr -d '"\r' > "$res/check.txt"
  [[ "$(cat "$res/check.txt")" == "$(${algo}sum "$large" | cut -d' ' -f1)" ]] \
    || { echo "$column of $large differs from ${algo}sum" >&2; exit 1; }
done

# Both columns read each file once; the tools read it twice.
bench "tree-both" \
  -n "dirtally /MD5 /SHA256" "$(q "$dirtally") /USECOLUMNS NAME,MD5,SHA256 $(q "$tree") > $(q "$res/out.csv")" \
  -n "find -exec md5sum, sha256sum" \
  "find $(q "$tree") -type f -exec md5sum {} + > $(q "$res/out.txt"); find $(q "$tree") -type f -exec sha256sum {} + >> $(q "$res/out.txt")" \
  -n "hashdeep -c md5,sha256" "hashdeep -c md5,sha256 -r $(q "$tree") > $(q "$res/out.txt")"
bench "large-both" \
  -n "dirtally /MD5 /SHA256" "$(q "$dirtally") /USECOLUMNS NAME,MD5,SHA256 $(q "$large_dir") > $(q "$res/out.csv")" \
  -n "md5sum; sha256sum" "md5sum $(q "$large") > $(q "$res/out.txt"); sha256sum $(q "$large") >> $(q "$res/out.txt")"

# The peak resident set of one command (KiB), as /usr/bin/time -v reports it.
peak() {
  /usr/bin/time -v -o "$res/time.txt" "$@" > "$res/out.txt" 2>/dev/null
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$res/time.txt"
}
echo "Peak memory (max RSS, KiB):"
for target in "$tree" "$large_dir"; do
  name=$(basename "$target")
  for columns in MD5 SHA256 MD5,SHA256; do
    echo "  dirtally $columns $name: $(peak "$dirtally" /USECOLUMNS NAME,$columns "$target")"
  done
  echo "  find -exec sha256sum $name: $(peak find "$target" -type f -exec sha256sum {} +)" \
       "(largest of find's children not counted)"
  echo "  hashdeep -c sha256 $name: $(peak hashdeep -c sha256 -r "$target")"
done
rm -f "$res/out.csv" "$res/out.txt" "$res/check.txt" "$res/time.txt"

for name in tree-md5 tree-sha256 tree-both large-md5 large-sha256 large-both; do
  echo "== $name"
  cat "$res/$name.md"
done

# Digests read ahead by a worker per core (the default) against the files
# read one by one on the walk's own thread, against hashdeep and against
# `find -exec sha256sum {} +`; alternating runs, median of the pairwise
# ratios; warm, and with the page cache emptied before every run where that
# is allowed.
source "$root/bench/warm-and-cold.sh"
ahead="$(q "$dirtally") /USECOLUMNS NAME,SHA256 $(q "$tree") > /dev/null"
warm_and_cold "$runs" \
  "SHA256 over the tree, file by file (A) against read ahead (B)" "DIRTALLY_PARALLEL=0 $ahead" "$ahead" \
  "SHA256 over the tree, hashdeep (A) against dirtally (B)" "hashdeep -c sha256 -r $(q "$tree") > /dev/null" "$ahead" \
  "SHA256 over the tree, find -exec sha256sum (A) against dirtally (B)" \
  "find $(q "$tree") -type f -exec sha256sum {} + > /dev/null" "$ahead"
