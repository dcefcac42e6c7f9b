#!/usr/bin/env bash
# Installs what the program needs, builds the release (lodestrand and the task runner lodestrand-tasks)
# without tests. Without arguments it runs the sample export (tools/sample-run.sh: the bundled test server on the sample data, sample sessions from
# the command line); "run.sh gui" opens the main window on the sample data (tools/sample-gui.sh); with
# other arguments it runs build/bin/lodestrand with them in the folder run.sh was called from, so
# relative file names (session=, logfile=, a session's relative destination) are taken from there.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
root=$PWD
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLDS_BENCHMARKS=OFF -DLDS_TESTS=OFF >/dev/null
if [ "${1:-}" = gui ] && [ $# -eq 1 ]; then
  cmake --build build --target lodestrand lodestrand-tasks lds-test-mongod >/dev/null
  exec tools/sample-gui.sh
fi
if [ $# -gt 0 ]; then
  cmake --build build --target lodestrand lodestrand-tasks >/dev/null
  cd "$caller"
  exec "$root/build/bin/lodestrand" "$@"
fi
cmake --build build --target lodestrand lodestrand-tasks lds-test-mongod
exec tools/sample-run.sh
