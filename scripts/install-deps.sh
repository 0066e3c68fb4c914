#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those that are
# already there. --bench adds the benchmark's tools; --windows the MinGW-w64
# cross compiler, Wine and what cross-building the libraries from Debian's
# source packages needs (with a deb-src entry for the archive this machine uses).
set -euo pipefail

packages=(g++ make cmake ninja-build pkg-config libcap-dev libssl-dev libacl1-dev acl libpcre2-dev libutf8proc-dev libzip-dev
          libglib2.0-dev shared-mime-info libgsf-1-dev libxml2-dev libexiv2-dev libpoppler-cpp-dev libtag1-dev libgtest-dev libgmock-dev util-linux locales-all
          libsmbclient-dev libcurl4-openssl-dev libavahi-client-dev libmtp-dev liburing-dev unzip zip
          samba procps lighttpd lighttpd-mod-webdav lighttpd-mod-openssl openssl python3-pyftpdlib iproute2
          ffmpeg mediainfo libheif-examples libimage-exiftool-perl poppler-utils tmux python3-pandas
          dpkg-dev file gzip lintian groff-base man-db bash-completion libcap2-bin)
windows=0
case "${1:-}" in
  --bench) packages+=(hyperfine bfs findutils time python3 libbenchmark-dev hashdeep smbclient) ;;
  --windows)
    windows=1
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
               mingw-w64-x86-64-dev wine wine64 dpkg-dev googletest)
    ;;
esac

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run on this machine (a second checkout's build) is waited for,
# not failed on.
apt_wait=(-o DPkg::Lock::Timeout=600)
updated=0

# apt-get source needs a deb-src line for the same archive and suites as the
# binary packages come from.
if [[ $windows -eq 1 ]] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  mirror=$( (grep -rhsoE '^URIs: *\S+/debian/?$|^deb +\S+/debian/? ' /etc/apt/sources.list /etc/apt/sources.list.d/ || true) \
           | head -n1 | awk '{print $2}')
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "Adding deb-src for $mirror $VERSION_CODENAME" >&2
  printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$VERSION_CODENAME" "$VERSION_CODENAME" | "${sudo[@]}" tee /etc/apt/sources.list.d/dirtally-src.sources >/dev/null
  "${sudo[@]}" apt-get "${apt_wait[@]}" update -qq >&2
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
if [[ ${#sudo[@]} -gt 0 ]] && ! command -v sudo >/dev/null; then
  echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1
fi
[[ $updated -eq 1 ]] || "${sudo[@]}" apt-get "${apt_wait[@]}" update -qq >&2
"${sudo[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
