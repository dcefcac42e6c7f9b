#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer (build/fuzz, LDS_FUZZ=ON) and runs it on a copy of its
# kept inputs. Findings land in build/fuzz/findings/<target>/; once fixed, keep each in the target's
# input folder under a name that says what it breaks, and the ordinary tests replay it.
# --build builds every target and its repro program without running any (a test of ./test.sh does, so
# the targets keep building with clang).
# usage: fuzz/run.sh TARGET [seconds]   TARGET: bson_document wire_reply json_text xml zip cfb biff
#        fuzz/run.sh --build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=(bson_document wire_reply json_text xml zip cfb biff)
target="${1:?usage: fuzz/run.sh TARGET [seconds] | fuzz/run.sh --build}"
case "$target" in
  --build) ;;
  bson_document | wire_reply | json_text) inputs="$root/tests/mongo/data/fuzz/$target" ;;
  xml | zip) inputs="$root/tests/package/data/fuzz/$target" ;;
  cfb | biff) inputs="$root/tests/xls/data/fuzz/$target" ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
"$root/tools/setup.sh" --fuzz
out="$root/build/fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DLDS_FUZZ=ON -DLDS_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
if [ "$target" = --build ]; then
  names=()
  for t in "${targets[@]}"; do names+=("${t}_fuzz" "${t}_fuzz_repro"); done
  cmake --build "$out" -j4 --target "${names[@]}"
  exit 0
fi
cmake --build "$out" -j4 --target "${target}_fuzz" "${target}_fuzz_repro"
corpus="$out/corpus/$target"
mkdir -p "$corpus" "$out/findings/$target"
cp -n "$inputs"/* "$corpus"/
"$out/bin/${target}_fuzz" -max_total_time="${2:-120}" -artifact_prefix="$out/findings/$target/" "$corpus"
