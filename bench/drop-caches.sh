#!/usr/bin/env bash
# Sourced by the benchmarks: sets COLD to the command that empties the page
# cache (and the cached folders and inodes) before a cold run, or leaves it
# empty, with a message, where that is not allowed.
COLD=
if [[ $(id -u) -eq 0 ]] && sync && echo 3 2>/dev/null > /proc/sys/vm/drop_caches; then
  COLD='sync; echo 3 > /proc/sys/vm/drop_caches'
else
  echo "cold runs skipped: emptying the page cache needs root (/proc/sys/vm/drop_caches)" >&2
fi
