#!/bin/sh
# Runs the package zip benchmark, then compresses and extracts the same 200 MB part with zip -1 and
# unzip, and prints MB/s of both. Usage: bench/package/compare_zip.sh <build dir>
set -e
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
LDS_BENCH_DIR=$dir "$build/bin/package_bench" --benchmark_filter=SheetXml --benchmark_counters_tabular=true
cd "$dir"
unzip -q lds_bench_sheet.zip
part=xl/worksheets/sheet1.xml
size=$(stat -c %s "$part")
mbps() { awk -v b="$size" -v s="$1" 'BEGIN { printf "%.1f", b / 1e6 / s }'; }
t0=$(date +%s.%N); zip -1 -q peer.zip "$part"; t1=$(date +%s.%N)
rm -f "$part"
t2=$(date +%s.%N); unzip -p peer.zip "$part" > /dev/null; t3=$(date +%s.%N)
zt=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
ut=$(awk -v a="$t2" -v b="$t3" 'BEGIN { print b - a }')
echo "peer zip -1: $(mbps "$zt") MB/s ($(stat -c %s peer.zip) bytes); peer unzip: $(mbps "$ut") MB/s"
