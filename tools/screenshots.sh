#!/usr/bin/env bash
# Saves a PNG of every wizard page and dialog, and of the help page, into build/screenshots/, under
# Xvfb, so the windows can be looked at without a desktop. Usage: tools/screenshots.sh [build folder] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"
out="${2:-build/screenshots}"
if [ ! -x "$build/bin/lds-screenshots" ]; then
  cmake --build "$build" --target lds-screenshots >/dev/null
fi
rm -rf "$out"
mkdir -p "$out"
unset QT_QPA_PLATFORM
export LSAN_OPTIONS="suppressions=$PWD/tools/lds-screenshots/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/lds-screenshots" "$out" 2> >(grep -v "XDG_RUNTIME_DIR" >&2)
count=0
for f in "$out"/*.png; do
  [ -s "$f" ] || { echo "screenshots: empty $f" >&2; exit 1; }
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "screenshots: none written" >&2; exit 1; }
echo "$count screenshots in $out"
