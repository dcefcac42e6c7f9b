#!/usr/bin/env bash
# Installs what is missing and builds the release. Without arguments it runs the sample export
# (tools/sample-run.sh: the bundled test server on the sample data, sample sessions from the command
# line); with arguments it runs build/bin/lodestrand with them.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLDS_BENCHMARKS=OFF >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build --target lodestrand
  exec build/bin/lodestrand "$@"
fi
cmake --build build --target lodestrand lds-test-mongod
exec tools/sample-run.sh
