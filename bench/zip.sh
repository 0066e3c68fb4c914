#!/usr/bin/env bash
# The cost per entry of listing zip archives, for three shapes at two sizes:
# wide (many folders with long names, one file each), deep (chains of 100
# folders with folder entries) and unpacked-style (files in two levels of
# folders with no folder entries, as zip -D writes them). Each shape is timed
# with N and 4N entries: a listing whose cost grows with the entries times 4
# where one that matches every name against every folder grows 16 times.
# Usage: bench/zip.sh   (DIRTALLY=path overrides build/dirtally;
# BENCH_FILES=N entries, default 3000; BENCH_RUNS=n, default 5)
# Needs hyperfine and python3: scripts/install-deps.sh --bench
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/generated-tree.sh"
bench_setup zip

if [[ ! -d "$tree" ]]; then
  mkdir -p "$tree.partial"
  python3 - "$tree.partial" "$files" <<'PY'
import os, sys, zipfile

root, base = sys.argv[1], int(sys.argv[2])

def folder(z, name):
    info = zipfile.ZipInfo(name, (2020, 5, 17, 10, 0, 0))
    info.external_attr = 0o40755 << 16 | 0x10
    z.writestr(info, b'')

def wide(z, entries):
    for i in range(entries // 2):
        name = 'F%06d' % i + 'w' * 300 + '/'
        folder(z, name)
        z.writestr(name + 'file.txt', b'x' * (i % 50))

def deep(z, entries):
    depth = 100
    for chain in range(entries // depth):
        path = 'chain%04d/' % chain
        for level in range(depth - 1):
            path += 'level-%03d-xxxxxxx/' % level
            folder(z, path)
        z.writestr(path + 'leaf.txt', b'leaf')

def unpacked(z, entries):
    for i in range(entries):
        z.writestr('top%03d/sub%03d/file%06d.txt' % (i // 2500, (i // 50) % 50, i), b'y' * (i % 80))

for shape in (wide, deep, unpacked):
    for entries in (base, 4 * base):
        with zipfile.ZipFile(os.path.join(root, '%s-%d.zip' % (shape.__name__, entries)), 'w') as z:
            shape(z, entries)
PY
  mv "$tree.partial" "$tree"
fi

commands=()
for shape in wide deep unpacked; do
  for entries in "$files" $((4 * files)); do
    commands+=(-n "$shape $entries" "$(q "$dirtally") /A '*' $(q "$tree/$shape-$entries.zip") > /dev/null")
  done
done
bench_hyperfine "${commands[@]}"

python3 - "$res/zip.json" "$files" <<'PY'
import json, sys
# Processor time (user and system) as well as the wall clock: on a shared
# machine the first is the steadier measure.
results = {r['command']: r for r in json.load(open(sys.argv[1]))['results']}
base = int(sys.argv[2])
print('%-10s %8s %9s %9s %12s %12s' % ('shape', 'entries', 'wall ms', 'cpu ms', 'cpu us/entry', 'cpu 4N/N'))
for shape in ('wide', 'deep', 'unpacked'):
    cpu = {n: results['%s %d' % (shape, n)]['user'] + results['%s %d' % (shape, n)]['system'] for n in (base, 4 * base)}
    for entries in (base, 4 * base):
        print('%-10s %8d %9.1f %9.1f %12.2f %12s' % (
            shape, entries, results['%s %d' % (shape, entries)]['mean'] * 1000, cpu[entries] * 1000,
            cpu[entries] / entries * 1e6, '%.2f' % (cpu[4 * base] / cpu[base]) if entries != base else ''))
PY
