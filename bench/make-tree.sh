#!/usr/bin/env bash
# Usage: make-tree.sh DIR [FILES]
# Creates a reproducible tree of FILES small files (default 200000) under DIR:
# 250 files per leaf folder, leaf folders nested 10 wide and at least 3 deep.
# Names, sizes, extensions and nesting are pure arithmetic on the file index,
# so every run yields the same tree. DIR.stamp records the parameters; when it
# matches, the (slow to create) tree is reused as is.
set -euo pipefail

dir=${1:?usage: make-tree.sh DIR [FILES]}
files=${2:-200000}
params="version=1 files=$files per_dir=250 fanout=10 min_depth=3"
stamp="${dir%/}.stamp"

if [[ -d "$dir" && -f "$stamp" && "$(cat "$stamp")" == "$params" ]]; then
  exit 0
fi

rm -rf "$dir" "$stamp"
# One python process for all files: a process per file would take minutes.
python3 - "$dir" "$files" <<'EOF'
import os, sys

root, files = sys.argv[1], int(sys.argv[2])
per_dir, fanout = 250, 10
# A few names with spaces, commas, quotes, several dots, no extension or
# non-ASCII letters, so quoting and extension splitting are exercised too.
exts = [".txt", ".csv", ".log", ".jpg", ".png", ".cpp", ".h", ".json",
        ".tar.gz", "", ".md", ".PDF"]
stems = ["file", "report 2024", "data,v2", "it's", "notes.old", "données"]

folders = (files + per_dir - 1) // per_dir
depth = 3
while fanout ** depth < folders:
    depth += 1

for d in range(folders):
    digits = [(d // fanout ** k) % fanout for k in reversed(range(depth))]
    path = os.path.join(root, *("d%d" % x for x in digits))
    os.makedirs(path)
    for i in range(d * per_dir, min(files, (d + 1) * per_dir)):
        name = "%s_%07d%s" % (stems[(i // 7) % len(stems)], i, exts[i % len(exts)])
        with open(os.path.join(path, name), "wb") as f:
            f.write(b"x" * ((i * 37) % 200))  # 0..199 bytes
EOF
echo "$params" > "$stamp"  # written last: an interrupted run is redone
