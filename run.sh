#!/usr/bin/env bash
# Installs what is missing, builds the release and runs build/bin/lodestrand with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLDS_BENCHMARKS=OFF >/dev/null
cmake --build build --target lodestrand
exec build/bin/lodestrand "$@"
