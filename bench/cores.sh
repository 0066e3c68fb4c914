#!/usr/bin/env bash
# Speed on the cores a run is given: each row times dirtally against a
# reference command on a set of processors (taskset), the two alternating
# (A B A B ...), and prints the median of the pairwise ratios dirtally/other
# with their spread (lowest, quartiles, highest).
#   threads   the threads a digest run and a listing start (strace), per core set
#   listing   the default listing of the mktree tree and of /usr against bfs,
#             and against its own time on the first core set; cold against
#             fdfind -u -tf (which reads no status) where the cache can be emptied
#   sha256    /C SHA256 over the mktree tree against hashdeep -c sha256 -r and
#             find | xargs -0 -P<cores> -n500 sha256sum; /C MD5 against /C SHA256
#   memory    peak resident set of /C MD5 /usr
#   zip       /C MD5 over a zip of 50,000 entries against Python's zipfile
#             reading and hashing every entry
# Usage: bench/cores.sh [ROUNDS]   (BENCH_CORES="13,14 11-14": the core sets,
# the first one the base of the listing's own ratio; BENCH_ROWS="threads
# listing sha256 memory zip"; BENCH_COLD=0 skips the cold rounds; DIRTALLY=path)
# Needs bfs, fd-find, hashdeep, strace, python3, /usr/bin/time:
# scripts/install-deps.sh --bench
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
for tool in bfs fdfind hashdeep strace taskset python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done
rounds=${1:-5}
cores=(${BENCH_CORES:-13,14 11-14})
rows=${BENCH_ROWS:-threads listing sha256 memory zip}
mktree_py=${MKTREE_PY:-$root/../shared/tools/mktree.py}
res=$root/bench/results/cores
tree=$root/bench/tree/mktree-200000
zip=$root/bench/tree/entries-50000.zip
mkdir -p "$res"
cold=1
[[ ${BENCH_COLD:-1} == 0 || $(id -u) -ne 0 ]] && cold=0
q() { printf '%q' "$1"; }
count() { taskset -c "$1" nproc; }  # the processors of a taskset list
# The same zone for every tool, read once (glibc looks at the zone file at
# every localtime() call otherwise).
export TZ=${TZ:-:/etc/localtime}

if [[ ! -f $tree.done ]]; then
  rm -rf "$tree"
  python3 "$mktree_py" "$tree" 200000 >&2
  touch "$tree.done"
fi
if [[ ! -f $zip ]]; then
  python3 - "$zip.partial" <<'PY'
import os, random, sys, zipfile
random.seed(38)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(50000):
        size = int(random.lognormvariate(7, 1.5)) % 200000
        content = os.urandom(size // 2) + b'text ' * (size // 10)
        z.writestr('d%03d/entry%05d.dat' % (i // 500, i), content, zipfile.ZIP_DEFLATED if i % 4 else zipfile.ZIP_STORED)
PY
  mv "$zip.partial" "$zip"
fi
cat > "$res/zipread.py" <<'PY'
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        if not info.is_dir():
            print(info.filename, hashlib.md5(z.read(info)).hexdigest())
PY

# pairs NAME ROUNDS PREPARE 'A' 'B': alternating runs, B/A ratios.
pairs() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
name, rounds, prepare, a, b = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def once(cmd):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True)
    return time.perf_counter() - start
if not prepare:
    once(a); once(b)
ta, tb = [], []
for i in range(rounds):
    # The order alternates too, so that neither always runs second.
    if i % 2:
        tb.append(once(b)); ta.append(once(a))
    else:
        ta.append(once(a)); tb.append(once(b))
r = sorted(y / x for x, y in zip(ta, tb))
qs = statistics.quantiles(r, n=4) if len(r) > 1 else [r[0]] * 3
print(f"| {name} | {statistics.median(ta)*1000:.0f} | {statistics.median(tb)*1000:.0f} | **{statistics.median(r):.2f}** "
      f"| {r[0]:.2f} | {qs[0]:.2f} | {qs[2]:.2f} | {r[-1]:.2f} |", flush=True)
PY
}
header() {
  echo
  echo "### $1 ($rounds rounds, output to a file)"
  echo
  echo "| row | other ms | dirtally ms | dirtally/other | lowest | lower quartile | upper quartile | highest |"
  echo "|---|---|---|---|---|---|---|---|"
}
out=$(q "$res/out.txt")
# bfs printing the fields of dirtally's default columns, as bench/shapes.sh does.
fmt='"%f",%s,%TY-%Tm-%Td %TH:%TM:%.2TS,%AY-%Am-%Ad %AH:%AM:%.2AS,%BY-%Bm-%Bd %BH:%BM:%.2BS,"%f","%h"\r\n'
bfs_list() { echo "bfs $(q "$1") -type f -printf $(q "$fmt") > $out 2>/dev/null || true"; }
drop='sync; echo 3 > /proc/sys/vm/drop_caches'

for row in $rows; do
  case $row in
    threads)
      echo
      echo "### Threads started (strace: clone with CLONE_THREAD; the main thread not counted)"
      echo
      echo "| cores | /C MD5 mktree | listing mktree |"
      echo "|---|---|---|"
      for set in 0 0,1 "${cores[@]}"; do
        line="| $set |"
        for args in "/C MD5" ""; do
          DIRTALLY_READ_AHEAD=always taskset -c "$set" strace -f -qq -e trace=clone,clone3 -o "$res/trace.txt" \
            "$dirtally" $args "$tree" > "$res/out.txt"
          line+=" $(grep -c CLONE_THREAD "$res/trace.txt") |"
        done
        echo "$line"
      done ;;
    listing)
      header "Default listing"
      base=${cores[0]}
      for set in "${cores[@]}"; do
        for target in "$tree" /usr; do
          pairs "$(basename "$target") warm, $set: bfs" "$rounds" "" \
            "taskset -c $set $(bfs_list "$target")" \
            "taskset -c $set $(q "$dirtally") $(q "$target") > $out"
          [[ $set == "$base" ]] && continue
          pairs "$(basename "$target") warm, $set: dirtally on $base" "$rounds" "" \
            "taskset -c $base $(q "$dirtally") $(q "$target") > $out" \
            "taskset -c $set $(q "$dirtally") $(q "$target") > $out"
        done
        if [[ $cold == 1 ]]; then
          pairs "mktree cold, $set: fdfind -u -tf" "$rounds" "$drop" \
            "taskset -c $set fdfind -u -tf . $(q "$tree") > $out" \
            "taskset -c $set $(q "$dirtally") $(q "$tree") > $out"
          pairs "mktree cold, $set: bfs" "$rounds" "$drop" \
            "taskset -c $set $(bfs_list "$tree")" \
            "taskset -c $set $(q "$dirtally") $(q "$tree") > $out"
        fi
      done ;;
    sha256)
      header "/C SHA256 over the mktree tree, warm"
      for set in "${cores[@]}"; do
        n=$(count "$set")
        pairs "$set: hashdeep -c sha256 -r" "$rounds" "" \
          "taskset -c $set hashdeep -c sha256 -r $(q "$tree") > $out" \
          "taskset -c $set $(q "$dirtally") /C SHA256 $(q "$tree") > $out"
        pairs "$set: find \\| xargs -0 -P$n -n500 sha256sum" "$rounds" "" \
          "taskset -c $set sh -c 'find $(q "$tree") -type f -print0 | xargs -0 -P$n -n500 sha256sum' > $out" \
          "taskset -c $set $(q "$dirtally") /C SHA256 $(q "$tree") > $out"
        pairs "$set: /C MD5 against /C SHA256" "$rounds" "" \
          "taskset -c $set $(q "$dirtally") /C SHA256 $(q "$tree") > $out" \
          "taskset -c $set $(q "$dirtally") /C MD5 $(q "$tree") > $out"
      done ;;
    memory)
      echo
      echo "### Peak memory (max RSS, /usr/bin/time)"
      echo
      for set in "${cores[@]}"; do
        for args in "/C MD5 /usr" "/C MD5 $tree" "/usr"; do
          /usr/bin/time -f %M -o "$res/time.txt" taskset -c "$set" "$dirtally" $args > "$res/out.txt" 2>/dev/null || true
          echo "- $set, dirtally $args: $(( $(cat "$res/time.txt") / 1024 )) MB"
        done
      done ;;
    zip)
      header "/C MD5 over a zip of 50,000 entries, warm"
      for set in "${cores[0]##*[,-]}" "${cores[@]}"; do
        pairs "$set: Python zipfile + hashlib.md5" "$rounds" "" \
          "taskset -c $set python3 $(q "$res/zipread.py") $(q "$zip") > $out" \
          "taskset -c $set $(q "$dirtally") /C MD5 $(q "$zip") > $out"
      done ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
  esac
done
rm -f "$res/out.txt" "$res/trace.txt" "$res/time.txt"
