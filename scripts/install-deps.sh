#!/usr/bin/env bash
# Installs the Debian packages of the sets named on the command line,
# skipping those that are already there.
#
#   --build    (the default) what building the program needs, and what the
#              program itself uses when it runs: make build, make run,
#              make install
#   --test     the servers, media tools, Python modules and test framework
#              the test suite uses: make test, CI
#   --package  what making and checking the Debian package needs
#   --bench    the tools the benchmarks compare with
#   --windows  the MinGW-w64 cross compiler, Wine and what cross-building
#              the libraries from Debian's source packages needs (with a
#              deb-src entry for the archive this machine uses)
#   --list     prints the packages of the sets instead (one a line)
#
# A server that a package of the test set brings (Samba, lighttpd) is
# never started or enabled as a system service by this script: the tests
# start their own, in network namespaces of their own.
set -euo pipefail

build=(g++ make cmake ninja-build pkg-config gzip
       libcap-dev libssl-dev libacl1-dev libpcre2-dev libutf8proc-dev libzip-dev libglib2.0-dev libgsf-1-dev
       libxml2-dev libexiv2-dev libpoppler-cpp-dev libtag1-dev libsmbclient-dev libcurl4-openssl-dev
       libavahi-client-dev libmtp-dev liburing-dev
       # The program's own: the MIME database behind FILETYPE.
       shared-mime-info)
test=(libgtest-dev libgmock-dev locales-all util-linux procps iproute2 acl libcap2-bin tmux unzip zip
      samba lighttpd lighttpd-mod-webdav lighttpd-mod-openssl openssl python3 python3-pyftpdlib
      ffmpeg mediainfo libheif-examples libimage-exiftool-perl poppler-utils python3-pandas groff-base man-db bash-completion file
      # Counting the threads a run starts.
      strace
      # The USB lab of the device tests (tests/support/mtp-lab.sh): a qemu
      # guest whose kernel and MTP responder the lab downloads itself.
      qemu-system-x86 busybox-static cpio kmod)
package=(dpkg-dev file lintian groff-base man-db bash-completion)
bench=(hyperfine bfs fd-find findutils time python3 libbenchmark-dev hashdeep smbclient samba strace)
windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
         mingw-w64-x86-64-dev wine wine64 dpkg-dev googletest)

sets=()
list=0
for argument in "$@"; do
  case "$argument" in
    --build|--test|--package|--bench|--windows) sets+=("${argument#--}") ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--build] [--test] [--package] [--bench] [--windows] [--list]" >&2; exit 2 ;;
  esac
done
[[ ${#sets[@]} -gt 0 ]] || sets=(build)

packages=()
for set in "${sets[@]}"; do
  declare -n members=$set
  packages+=("${members[@]}")
  unset -n members
done
if [[ $list -eq 1 ]]; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi
windows_wanted=0
[[ " ${sets[*]} " == *" windows "* ]] && windows_wanted=1

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run on this machine (a second checkout's build) is waited for,
# not failed on.
apt_wait=(-o DPkg::Lock::Timeout=600)
updated=0

# apt-get source needs a deb-src line for the same archive and suites as the
# binary packages come from.
if [[ $windows_wanted -eq 1 ]] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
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
for p in $(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'); do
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

# While apt runs, invoke-rc.d asks policy-rc.d and starts no service (101:
# action forbidden). A policy the machine has already is left as it is.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\n# Written by dirtally'"'"'s install-deps.sh while it installs packages.\nexit 101\n' \
    | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 0755 "$policy"
  own_policy=1
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
# Packages installed now that already had their files here (removed, not
# purged) keep whatever service settings they had.
before=$(dpkg-query -W -f='${Package}\n' 2>/dev/null | sort)
"${sudo[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
after=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 == "ii" {print $2}' | sort)

# The servers among what was installed now (the system service units that
# keep a process running, not one-shot jobs) are disabled, and stopped should
# something have started them after all; the tests start their own. Their
# init scripts, for a system without systemd, go with them.
for p in $(comm -13 <(echo "$before") <(echo "$after")); do
  for unit in $(dpkg -L "$p" 2>/dev/null | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.service$'); do
    # Another name of a unit (smb.service for smbd.service) goes with it.
    [[ -L $unit ]] && continue
    grep -qE '^Type=oneshot' "$unit" && continue
    name=$(basename "$unit" .service)
    echo "Disabling the system service $name of $p" >&2
    # Without systemd, the package's scripts still record the unit as
    # enabled, for its next upgrade or for when systemd comes:
    # deb-systemd-helper (which answers only on a package's behalf) takes
    # that back.
    if command -v deb-systemd-helper >/dev/null; then
      "${sudo[@]}" env DPKG_MAINTSCRIPT_PACKAGE="$p" DPKG_MAINTSCRIPT_NAME=postinst \
        deb-systemd-helper disable "$name.service" >/dev/null 2>&1 || true
    fi
    if command -v systemctl >/dev/null; then
      "${sudo[@]}" systemctl disable --quiet "$name.service" 2>/dev/null || true
      if [[ -d /run/systemd/system ]]; then "${sudo[@]}" systemctl stop "$name.service" 2>/dev/null || true; fi
    fi
    script=/etc/init.d/$name
    [[ -x $script ]] || continue
    if command -v update-rc.d >/dev/null; then "${sudo[@]}" update-rc.d "$name" disable >/dev/null 2>&1 || true; fi
    if [[ ! -d /run/systemd/system ]] && "$script" status >/dev/null 2>&1; then
      "${sudo[@]}" "$script" stop >/dev/null 2>&1 || true
    fi
  done
done
