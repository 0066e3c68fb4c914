#!/usr/bin/env bash
# The package sets of scripts/install-deps.sh against what the build and the
# tests use on this machine (where both sets are installed):
# - no package that the build set brings, with all it depends on, is a
#   server (a system service that keeps running): make build and make run
#   install no server;
# - every program the tests run and every Python module they import comes
#   from a package of the build or test set (or the Windows set, for Wine),
#   from one these depend on, or from an essential package;
# - a server the tests start (a package with a system service) is in the
#   test set by name.
set -euo pipefail
# The programs the tests find: those of the system, as the tests' own runs.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$root/scripts/install-deps.sh
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mapfile -t build_set < <("$deps" --list --build)
mapfile -t test_set < <("$deps" --list --test)
[[ ${#build_set[@]} -gt 0 && ${#test_set[@]} -gt 0 ]] || { echo "FAIL: empty package sets" >&2; exit 1; }

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }
# The packages pPackages bring, themselves included: what they depend on,
# as installed here (an alternative that is not installed was not taken).
closure() {
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "$@" 2>/dev/null | grep -E '^[a-z0-9]' | sed 's/:.*//' | sort -u |
    while read -r p; do installed "$p" && echo "$p"; done
}
# A package's servers: the system service units that keep a process running
# (not the one-shot jobs of a boot or a timer), as install-deps.sh finds them.
services() {
  local unit
  for unit in $(dpkg -L "$1" 2>/dev/null | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.service$'); do
    grep -qE '^Type=oneshot' "$unit" || echo "$unit"
  done
}

for p in "${build_set[@]}" "${test_set[@]}"; do installed "$p" || fail "$p of the package sets is not installed here"; done

mapfile -t build_closure < <(closure "${build_set[@]}")
for p in "${build_closure[@]}"; do
  s=$(services "$p")
  [[ -z $s ]] || fail "the build set brings $p, a system service: $(echo $s)"
done

# The Windows program's tests run it under Wine, of the Windows set.
mapfile -t windows_set < <("$deps" --list --windows)
mapfile -t all_closure < <(closure "${build_set[@]}" "${test_set[@]}" "${windows_set[@]}")
# Looked up by name, not through a pipe into grep -q: grep leaves at its first
# match, and the writer's broken pipe then fails the whole pipeline.
declare -A in_closure=() in_test_set=()
for p in "${all_closure[@]}"; do in_closure[$p]=1; done
for p in "${test_set[@]}"; do in_test_set[$p]=1; done
provided() {
  local p=$1
  [[ -n ${in_closure[$p]:-} ]] && return 0
  [[ $(dpkg-query -W -f='${Essential}' "$p" 2>/dev/null) == yes ]]
}
owner() {
  local file=$1 p
  for candidate in "$file" "$(realpath "$file")" "${file/#\/usr\/bin\//\/bin\/}" "${file/#\/usr\/sbin\//\/sbin\/}"; do
    p=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n1 | cut -d: -f1 || true)
    if [[ -n $p ]]; then echo "$p"; return 0; fi
  done
  return 0
}

sources=$(find "$root/tests" -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' | grep -v '/tests/scripts/package-sets.sh$')
# Words that begin a command: the program of a call that runs one, or the
# first word of a shell command line in a string.
programs=$(cat $sources | grep -oE '(RunProgram|system|popen|Spawn|Run|StartServer\("[^"]*",|Prefix =|ToolDigest)\(*\{? *"(/usr/s?bin/|/bin/)?[a-z][a-z0-9._+-]*( |")' |
           sed -E 's/.*"((\/usr\/s?bin\/|\/bin\/)?[a-z][a-z0-9._+-]*)( |")$/\1/' | sort -u)
programs+=" $(cat $sources | grep -oE 'SERVER_NAME = "[a-z]+"|"[a-z0-9]+ -[a-zA-Z] [^"]*\| *[a-z]+' | grep -oE '[|"] *[a-z][a-z0-9]+' | tr -d '|" ' | sort -u)"
checked=0
for program in $programs; do
  path=$(command -v "$program" 2>/dev/null) || { fail "the tests run $program, which no package here holds"; continue; }
  [[ $path == /* ]] || continue  # a shell builtin
  p=$(owner "$path")
  [[ -n $p ]] || { fail "the tests run $program ($path), which no package holds"; continue; }
  checked=$((checked + 1))
  provided "$p" || fail "the tests run $program of $p, which neither set brings"
  if [[ -n $(services "$p") ]] && [[ -z ${in_test_set[$p]:-} ]]; then
    fail "the tests start the server $program of $p, which the test set does not name"
  fi
done
[[ $checked -ge 10 ]] || fail "found only $checked programs in the tests: the search for them is broken"

modules=$(cat $sources | grep -oE 'import [a-z_][a-z0-9_]*(, *[a-z_][a-z0-9_]*)*|"-m", "[a-z_][a-z0-9_]*"' |
          sed -E 's/^import //; s/"-m", "//; s/"$//' | tr ',' '\n' | tr -d ' ' | sort -u)
for module in $modules; do
  file=$(python3 -c "import $module, sys; print(getattr(sys.modules['$module'], '__file__', '') or '')" 2>/dev/null) ||
    { fail "the tests import the Python module $module, which is not installed"; continue; }
  [[ -n $file ]] || continue  # built into the interpreter
  p=$(owner "$file")
  [[ -n $p ]] || { fail "the Python module $module ($file) is in no package"; continue; }
  provided "$p" || fail "the tests import the Python module $module of $p, which neither set brings"
done

[[ $failures -eq 0 ]] || exit 1
echo "package sets: ${#build_set[@]} build, ${#test_set[@]} test packages; ${#build_closure[@]} brought by the build set, none a service"
