#!/usr/bin/env bash
# Times the listing of a Samba share of FILES files (default 100000, made by
# ../shared/tools/mktree.py, MKTREE_PY overrides) against smbclient's
# "recurse; ls" of the same share, in alternating runs. The server runs in a
# network namespace of its own on its loopback, as a guest-readable share.
# Needs root (the namespace, port 445), smbd and smbclient
# (scripts/install-deps.sh --bench).
# Usage: bench/share.sh [RUNS]   (BENCH_SHARE_FILES, DIRTALLY=path)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dirtally=$(realpath -m "${DIRTALLY:-$root/build/dirtally}")
[[ -x "$dirtally" ]] || { echo "no executable $dirtally (build first, or set DIRTALLY)" >&2; exit 1; }
for tool in smbd smbclient unshare python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[[ $(id -u) -eq 0 ]] || { echo "bench/share.sh needs root (a network namespace and port 445)" >&2; exit 1; }
runs=${1:-5}
files=${BENCH_SHARE_FILES:-100000}
mktree_py=${MKTREE_PY:-$root/../shared/tools/mktree.py}
# Outside the project, in a place the server's guest account can read.
lab=${BENCH_SHARE_DIR:-/var/tmp/dirtally-share-bench}
tree=$lab/pub
if [[ ! -f $lab/tree-$files.done ]]; then
  rm -rf "$lab"
  mkdir -p "$lab"
  python3 "$mktree_py" "$tree" "$files" >&2
  touch "$lab/tree-$files.done"
fi
chmod a+rx "$lab"
chmod -R a+rX "$tree"
# The server's own folders, new for every run.
rm -rf "$lab"/{private,lock,state,cache,run,bind-dns}
mkdir -p "$lab"/{private,lock,state,cache,run,bind-dns}
cat > "$lab/smb.conf" <<EOF
[global]
  server role = standalone server
  map to guest = Bad User
  disable netbios = yes
  smb ports = 445
  passdb backend = tdbsam:$lab/private/passdb.tdb
  private dir = $lab/private
  lock directory = $lab/lock
  state directory = $lab/state
  cache directory = $lab/cache
  pid directory = $lab/run
  ncalrpc dir = $lab/run/ncalrpc
  binddns dir = $lab/bind-dns
  log file = $lab/smbd.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2_02
[pub]
  path = $tree
  guest ok = yes
  read only = yes
EOF

export BENCH_LAB=$lab BENCH_RUNS=$runs BENCH_DIRTALLY=$dirtally BENCH_ROOT=$root
unshare --net bash -c '
  set -euo pipefail
  ip link set lo up
  smbd --foreground -s "$BENCH_LAB/smb.conf" &
  server=$!
  # smbd starts its RPC helpers on demand; they outlive it unless ended too.
  trap "kill $server 2>/dev/null; wait $server 2>/dev/null; pkill -f \"configfile=$BENCH_LAB/smb.conf\" || true" EXIT
  for _ in $(seq 100); do
    smbclient -N -g -L //127.0.0.1 >/dev/null 2>&1 && break
    sleep 0.1
  done
  out=$BENCH_LAB/out
  mkdir -p "$out"
  # Both list every file with its size and date; smbclient prints a line per
  # file too.
  "$BENCH_DIRTALLY" //127.0.0.1/pub > "$out/dirtally.csv"
  smbclient -N //127.0.0.1/pub -c "recurse; ls" > "$out/smbclient.txt" 2>/dev/null
  echo "dirtally lines: $(wc -l < "$out/dirtally.csv"), smbclient lines: $(wc -l < "$out/smbclient.txt")" >&2
  "$BENCH_ROOT/bench/alternate.sh" "$BENCH_RUNS" \
    "smbclient -N //127.0.0.1/pub -c \"recurse; ls\" > $out/smbclient.txt 2>/dev/null" \
    "$BENCH_DIRTALLY //127.0.0.1/pub > $out/dirtally.csv"
'
