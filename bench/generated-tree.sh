# Shared by the benchmarks over a generated folder of one kind of file
# (documents.sh, photos.sh, music.sh); sourced, then `bench_setup NAME`.
# bench_setup sets root, dirtally, files (BENCH_FILES, default 3000), runs
# (BENCH_RUNS, default 5), tree (the generated folder) and res (the results
# folder), after checking for the executable, hyperfine and python3.
# bench_hyperfine runs hyperfine over its -n/command pairs into
# $res/NAME.json, .md and .log; q quotes a word for a command line.

bench_setup() {
  bench_name=$1
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
  [[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
  for tool in hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
  done
  files=${BENCH_FILES:-3000}
  runs=${BENCH_RUNS:-5}
  tree=$root/bench/tree/$bench_name-$files
  res=$root/bench/results/$bench_name
  mkdir -p "$res"
}

q() { printf '%q' "$1"; }

bench_hyperfine() {
  hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$res/$bench_name.json" \
    --export-markdown "$res/$bench_name.md" "$@" \
    > "$res/$bench_name.log" 2>&1 || { cat "$res/$bench_name.log" >&2; exit 1; }
}
