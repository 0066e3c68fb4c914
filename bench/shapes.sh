#!/usr/bin/env bash
# Times the default listing, the plain walk (DIRTALLY_PARALLEL=0), bfs and
# GNU find printing the same fields, over trees of four shapes, warm and
# cold, and prints one table of the medians of the ratios between them,
# and one of how far the rounds' ratios to bfs lie apart (every run's time
# is kept in bench/results/shapes/rounds.json).
#   bench     bench/make-tree.sh: 250 files in every folder
#   mktree    ../shared/tools/mktree.py (MKTREE_PY overrides): folders of
#             user-data shape, about 21 files each
#   deep      deep chains: 50 chains of 400 nested folders, 4 files in each
#   usr       /usr, read only: about 8 files a folder
# The four commands run in turn (their order rotating) in every round, so
# each ratio is taken between runs seconds apart; the median of the rounds
# is printed. Cold rounds empty the page cache (and the cached folders and
# inodes) before every run; they need root and are skipped otherwise.
# Usage: bench/shapes.sh [ROUNDS]   (BENCH_SHAPES="bench mktree deep usr",
# BENCH_FILES=200000, DIRTALLY=path, BENCH_COLD=0 skips the cold rounds)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
for tool in bfs find python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done
rounds=${1:-5}
files=${BENCH_FILES:-200000}
mktree_py=${MKTREE_PY:-$root/../shared/tools/mktree.py}
res=$root/bench/results/shapes
mkdir -p "$res"

declare -A trees=()
for shape in ${BENCH_SHAPES:-bench mktree deep usr}; do
  case $shape in
    bench)
      trees[bench]=$root/bench/tree/files-$files
      "$root/bench/make-tree.sh" "${trees[bench]}" "$files" ;;
    mktree)
      if [[ ! -f $mktree_py ]]; then
        echo "mktree shape skipped: no $mktree_py (set MKTREE_PY)" >&2
        continue
      fi
      trees[mktree]=$root/bench/tree/mktree-$files
      if [[ ! -f ${trees[mktree]}.done ]]; then
        rm -rf "${trees[mktree]}"
        python3 "$mktree_py" "${trees[mktree]}" "$files" >&2
        touch "${trees[mktree]}.done"
      fi ;;
    deep)
      trees[deep]=$root/bench/tree/deep-chains
      if [[ ! -f ${trees[deep]}.done ]]; then
        rm -rf "${trees[deep]}"
        python3 - "${trees[deep]}" <<'PY'
import os, sys
for chain in range(50):
    folder = os.path.join(sys.argv[1], f"chain{chain:02d}")
    for level in range(400):
        folder = os.path.join(folder, "d")
        os.makedirs(folder)
        for i in range(4):
            with open(os.path.join(folder, f"f{i}.txt"), "w") as f:
                f.write("x" * (level + i))
PY
        touch "${trees[deep]}.done"
      fi ;;
    usr) trees[usr]=/usr ;;
    *) echo "unknown shape $shape" >&2; exit 1 ;;
  esac
done

cold=0
if [[ ${BENCH_COLD:-1} != 0 && $(id -u) -eq 0 ]] && sync && echo 3 2>/dev/null > /proc/sys/vm/drop_caches; then
  cold=1
elif [[ ${BENCH_COLD:-1} != 0 ]]; then
  echo "cold rounds skipped: emptying the page cache needs root" >&2
fi

# The fields of the default columns; every tool writes to a file on the same
# disk through the same redirection.
export TZ=${TZ:-:/etc/localtime}
fmt='"%f",%s,%TY-%Tm-%Td %TH:%TM:%.2TS,%AY-%Am-%Ad %AH:%AM:%.2AS,%BY-%Bm-%Bd %BH:%BM:%.2BS,"%f","%h"\r\n'

args=()
for shape in "${!trees[@]}"; do args+=("$shape" "$(realpath "${trees[$shape]}")"); done
python3 - "$rounds" "$cold" "$dirtally" "$fmt" "$res" "${args[@]}" <<'PY'
import json, shlex, statistics, subprocess, sys, time
rounds, cold, dirtally, fmt, res = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3], sys.argv[4], sys.argv[5]
shapes = dict(zip(sys.argv[6::2], sys.argv[7::2]))
order = [s for s in ("bench", "mktree", "deep", "usr") if s in shapes]
q = shlex.quote

def commands(tree):
    return {
        "default": f"{q(dirtally)} {q(tree)} > {q(res + '/default.csv')}",
        "plain": f"DIRTALLY_PARALLEL=0 {q(dirtally)} {q(tree)} > {q(res + '/plain.csv')}",
        "bfs": f"bfs {q(tree)} -printf {q(fmt)} > {q(res + '/bfs.csv')} 2>/dev/null || true",
        "find": f"find {q(tree)} -printf {q(fmt)} > {q(res + '/find.csv')} 2>/dev/null || true",
    }

def once(cmd, drop):
    if drop:
        subprocess.run("sync; echo 3 > /proc/sys/vm/drop_caches", shell=True, check=True)
    start = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

pairs = [("plain", "default"), ("bfs", "default"), ("bfs", "plain"), ("find", "default")]
rows, spread, raw = [], [], []
for mode in ("warm", "cold") if cold else ("warm",):
    for shape in order:
        cmds = commands(shapes[shape])
        names = list(cmds)
        if mode == "warm":
            for n in names:
                once(cmds[n], False)
        times = {n: [] for n in names}
        for r in range(rounds):
            turn = names[r % len(names):] + names[:r % len(names)]
            for n in turn:
                times[n].append(once(cmds[n], mode == "cold"))
        ratios = {f"{b}/{a}": statistics.median(y / x for x, y in zip(times[a], times[b])) for a, b in pairs}
        rows.append((shape, mode, {n: statistics.median(t) for n, t in times.items()}, ratios))
        spread.append((shape, mode, sorted(y / x for x, y in zip(times["bfs"], times["default"]))))
        raw.append({"tree": shape, "mode": mode, "seconds": times})
        print(f"{shape} {mode}: " + ", ".join(f"{n} {statistics.median(t) * 1000:.0f} ms" for n, t in times.items()),
              file=sys.stderr)

heads = [f"{b}/{a}" for a, b in pairs]
print(f"| tree | mode | default ms | plain ms | bfs ms | " + " | ".join(heads) + " |")
print("|---|---|---|---|---|" + "---|" * len(heads))
for shape, mode, med, ratios in rows:
    print(f"| {shape} | {mode} | {med['default'] * 1000:.0f} | {med['plain'] * 1000:.0f} | {med['bfs'] * 1000:.0f} | "
          + " | ".join(f"{ratios[h]:.2f}" for h in heads) + " |")
print(f"({rounds} rounds each, medians; default/plain below 1 means asking ahead pays)")
# How far the rounds lie apart: a median near a goal means little when the
# middle half of the rounds spans it.
print()
print("| tree | mode | default/bfs lowest | lower quartile | median | upper quartile | highest |")
print("|---|---|---|---|---|---|---|")
for shape, mode, r in spread:
    quartiles = statistics.quantiles(r, n=4, method="inclusive") if len(r) > 1 else [r[0]] * 3
    print(f"| {shape} | {mode} | {r[0]:.2f} | " + " | ".join(f"{v:.2f}" for v in quartiles) + f" | {r[-1]:.2f} |")
with open(res + "/rounds.json", "w") as out:
    json.dump({"rounds": rounds, "runs": raw}, out, indent=1)
print(f"(every run's time: {res}/rounds.json)")
PY
