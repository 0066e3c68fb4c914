#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --bench, the benchmark) needs,
# skipping those that are already there.
set -euo pipefail

packages=(g++ make cmake ninja-build pkg-config libcap-dev libpcre2-dev libicu-dev libgtest-dev libgmock-dev util-linux locales-all)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine bfs findutils time python3 libbenchmark-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
