#!/bin/sh
# Builds the workbook fuzz targets (zip_fuzz, xml_fuzz, cfb_fuzz, biff_fuzz) and their *_repro players with clang's libFuzzer.
# Not part of the normal build. Usage: fuzz/workbook/build.sh [outdir]; then e.g. out/zip_fuzz -max_total_time=120
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build/fuzz}
mkdir -p "$out"
srcs="$root/workbook/*.cpp $root/core/SysUtils.cpp $root/core/WideText.cpp $root/core/DateTime.cpp $root/core/Streams.cpp $root/core/UFileUtils.cpp $root/core/StringList.cpp"
flags="-std=c++20 -O1 -g -I$root -fsanitize=address,undefined"
for t in zip xml cfb biff; do
  clang++ $flags -fsanitize=fuzzer "$here/${t}_fuzz.cpp" $srcs -lz -o "$out/${t}_fuzz"
  clang++ $flags "$here/${t}_fuzz.cpp" "$here/repro.cpp" $srcs -lz -o "$out/${t}_repro"
done
echo "built in $out"
