#!/usr/bin/env bash
# Sourced by the benchmarks. warm_and_cold RUNS TITLE 'A' 'B' [TITLE 'A' 'B' ...]
# compares each pair of commands with bench/alternate.sh, first warm, then
# with the page cache (and the cached folders and inodes) emptied before
# every run; the cold runs are skipped, with a message, where emptying the
# cache is not allowed (it needs root).
warm_and_cold() {
  local runs=$1; shift
  local cold=
  if [[ $(id -u) -eq 0 ]] && sync && echo 3 2>/dev/null > /proc/sys/vm/drop_caches; then
    cold='sync; echo 3 > /proc/sys/vm/drop_caches'
  else
    echo "cold runs skipped: emptying the page cache needs root (/proc/sys/vm/drop_caches)" >&2
  fi
  local here mode prepare i
  here=$(dirname "${BASH_SOURCE[0]}")
  local -a pairs=("$@")
  for mode in warm cold; do
    prepare=
    if [[ $mode == cold ]]; then
      [[ -n $cold ]] || continue
      prepare=$cold
    fi
    for ((i = 0; i < ${#pairs[@]}; i += 3)); do
      echo "$mode, ${pairs[i]}:"
      PREPARE=$prepare "$here/alternate.sh" "$runs" "${pairs[i + 1]}" "${pairs[i + 2]}"
    done
  done
}
