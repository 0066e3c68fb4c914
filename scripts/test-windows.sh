#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the cross-built unit tests, then
# the CLI tests of the Linux build against dirtally.exe. A fresh Wine prefix
# is made once per run inside the Windows build folder.
# Usage: test-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail

win_dir=$(realpath "${1:?usage: $0 WINDOWS_BUILD_DIR LINUX_BUILD_DIR}")
linux_dir=$(realpath "${2:?usage: $0 WINDOWS_BUILD_DIR LINUX_BUILD_DIR}")
export WINEPREFIX="$win_dir/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
echo "Creating the Wine prefix $WINEPREFIX" >&2
# One wineserver for the whole run (kept until the end, not only for a
# while after each program), so that each program starts quickly.
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1

status=0
echo "== Unit tests (dirtally_tests.exe under Wine)" >&2
# A test program that ends without its summary (a crash Wine reports as a
# clean exit) has not passed.
unit_log="$win_dir/unit-tests.log"
wine "$win_dir/dirtally_tests.exe" --gtest_brief=1 2>&1 | tee "$unit_log" || status=1
if ! grep -q '^\[  PASSED  \]' "$unit_log" || grep -q '^\[  FAILED  \]' "$unit_log"; then
  echo "dirtally_tests.exe did not pass (no summary, or failures): see $unit_log" >&2
  status=1
fi

echo "== CLI tests against dirtally.exe" >&2
DIRTALLY_TEST_EXE="$win_dir/dirtally.exe" "$linux_dir/dirtally_cli_tests" --gtest_brief=1 || status=1
exit $status
