#!/usr/bin/env bash
# Checks the Windows download as a user meets it: the zip holds one folder
# with dirtally.exe, the README, the licence and the notices; the program
# imports only DLLs that every supported Windows has and carries its
# manifest; unpacked, it shows its version and lists a folder under Wine.
# Usage: test-windows-package.sh WINDOWS_BUILD_DIR
set -euo pipefail

win_dir=$(realpath "${1:?usage: $0 WINDOWS_BUILD_DIR}")
source_dir=$(realpath "$(dirname "$0")/..")
version=$(sed -nE 's/^project\(Dirtally VERSION ([0-9.]+) .*/\1/p' "$source_dir/CMakeLists.txt")
name=dirtally-$version-windows-x64
zip=$win_dir/$name.zip
[[ -f $zip ]] || { echo "No $zip" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cmake -E tar xf "$zip")
contents=$(cd "$work" && find "$name" -type f | sort | tr '\n' ' ')
expected="$name/LICENSE.txt $name/NOTICES.txt $name/README.txt $name/dirtally.exe "
[[ $contents == "$expected" ]] || fail "the zip holds: $contents; expected: $expected"
exe=$work/$name/dirtally.exe
grep -q "zlib" "$work/$name/NOTICES.txt" && grep -q "pcre2" "$work/$name/NOTICES.txt" ||
  fail "NOTICES.txt lacks the notices of the linked libraries"

# The import table, against the list of DLLs that every supported Windows has.
allowed=$(grep -v '^#' "$source_dir/packaging/windows-imports" | tr 'A-Z' 'a-z')
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
[[ -n $imports ]] || fail "no import table read from dirtally.exe"
for dll in $imports; do
  grep -qxF "$dll" <<< "$allowed" || fail "dirtally.exe imports $dll, which is not on packaging/windows-imports"
done

# The manifest: long paths, UTF-8 as the code page, the supported systems.
for setting in '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
               '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
               '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'; do
  grep -qaF "$setting" "$exe" || fail "the manifest lacks $setting"
done

wineboot --init >/dev/null 2>&1
help=$(wine "$exe" '/?' | head -n1 | tr -d '\r\357\273\277')
[[ $help == "Dirtally V$version" ]] || fail "the help screen begins with \"$help\", not \"Dirtally V$version\""

mkdir -p "$work/tree/sub"
printf 'one' > "$work/tree/a.txt"
printf 'three' > "$work/tree/sub/b.txt"
listing=$(wine "$exe" /NOHEADER /LS TAB /USECOLUMNS NAME,SIZE "Z:${work//\//\\}\\tree" | tr -d '\r\357\273\277' | sort)
[[ $listing == $'a.txt\t3\nb.txt\t5' ]] || fail "the listing under Wine is: $listing"
echo "The Windows download $name.zip is complete, imports $(wc -w <<< "$imports") system DLLs and lists a folder under Wine." >&2
