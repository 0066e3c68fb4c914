#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian finds no error;
# apt-get installs it with what it depends on; the program shows its help
# and lists a folder, type names too (from its readers' module); man shows
# its page; bash completes its switches and column names; removing it
# leaves none of its files behind. Installs on
# this machine (as root or through sudo), so it refuses to run where a
# dirtally package is installed already.
# Usage: test-package.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
fail() { echo "FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' dirtally 2>/dev/null | grep -q "install ok installed"; }

echo "== lintian" >&2
lintian --fail-on error "$deb" >&2

installed && fail "a dirtally package is installed already; remove it first"
version=$(dpkg-deb -f "$deb" Version)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
work=$(mktemp -d)
remove() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dirtally >/dev/null 2>&1 || true; }
trap 'installed && remove; rm -rf "$work"' EXIT

echo "== apt-get install $deb" >&2
# A slim image may tell dpkg to leave out manual pages; this one is wanted.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/dirtally.1.gz "$deb" >&2
installed || fail "the package did not install"

help=$(dirtally '/?' | head -n1 | tr -d '\r\357\273\277')
[[ $help == "Dirtally V$version" ]] || fail "the help screen begins with \"$help\", not \"Dirtally V$version\""

mkdir -p "$work/tree/sub"
printf 'one' > "$work/tree/a.txt"
printf 'three' > "$work/tree/sub/b.txt"
listing=$(dirtally /NOHEADER /LS TAB /USECOLUMNS NAME,SIZE "$work/tree" | tr -d '\r\357\273\277' | sort)
[[ $listing == $'a.txt\t3\nb.txt\t5' ]] || fail "the listing is: $listing"
# The type names come from the readers' module, found in the program's own
# library folder.
errors=$(dirtally /NOHEADER /USECOLUMNS NAME,ItemTypeText "$work/tree" 2>&1 >/dev/null) && [[ -z $errors ]] ||
  fail "a listing of type names says: $errors"

[[ $(man -w dirtally) == /usr/share/man/man1/dirtally.1.gz ]] || fail "man finds $(man -w dirtally)"
page=$(MANWIDTH=80 MANPAGER=cat man dirtally 2>&1)
grep -q "^DIRTALLY(1)" <<< "$page" && grep -q "^OPTIONS" <<< "$page" && grep -q "/USECOLUMNS" <<< "$page" ||
  fail "man dirtally shows: $(head -n5 <<< "$page")"

# The completion as bash-completion loads it when dirtally is first typed.
complete_line() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           _completion_loader dirtally
           COMP_LINE=$1; COMP_POINT=${#COMP_LINE}; read -r -a COMP_WORDS <<< "$COMP_LINE"
           COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _dirtally dirtally "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
           printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' bash "$1"
}
[[ $(complete_line "dirtally /USEC") == "/USECOLUMNS " ]] || fail "/USEC completes to: $(complete_line "dirtally /USEC")"
[[ $(complete_line "dirtally /C NA") == "NAME NAMEWITHOUTEXTENSION " ]] ||
  fail "/C NA completes to: $(complete_line "dirtally /C NA")"

# Installing granted no capability.
[[ -z $(getcap /usr/bin/dirtally 2>/dev/null) ]] || fail "/usr/bin/dirtally has capabilities: $(getcap /usr/bin/dirtally)"

echo "== apt-get purge dirtally" >&2
remove
installed && fail "the package is still installed"
for file in $files; do
  [[ ! -e $file ]] || fail "$file is left after removing the package"
done
[[ ! -e /usr/share/doc/dirtally ]] || fail "/usr/share/doc/dirtally is left after removing the package"
echo "The package $(basename "$deb") passes lintian, installs, runs and removes cleanly." >&2
