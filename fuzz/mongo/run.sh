#!/usr/bin/env bash
# Builds the BSON fuzz target with clang's libFuzzer and runs it; not part of the normal build or CI.
# usage: fuzz/mongo/run.sh [seconds]   (default 180); crashes land in build/fuzz/
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/fuzz"
mkdir -p "$out/corpus"
sources=("$root"/mongo/UBSONDocument.cpp "$root"/core/Streams.cpp "$root"/core/Variant.cpp
         "$root"/core/SysUtils.cpp "$root"/core/DateTime.cpp "$root"/core/WideText.cpp)
flags=(-std=c++20 -O1 -g -I"$root" -fsanitize=address,undefined -fno-sanitize-recover=undefined)
clang++ "${flags[@]}" -fsanitize=fuzzer "$(dirname "$0")/BSONLoad_fuzz.cpp" "${sources[@]}" -o "$out/bson_fuzz"
clang++ "${flags[@]}" "$(dirname "$0")/BSONLoad_fuzz.cpp" "$(dirname "$0")/BSONLoad_repro.cpp" "${sources[@]}" -o "$out/bson_repro"
# seed with the public test vectors' documents
python3 - "$root/tests/mongo/data/bson-corpus" "$out/corpus" <<'PY'
import json, glob, os, sys
src, dst = sys.argv[1], sys.argv[2]
for f in glob.glob(os.path.join(src, "*.json")):
    d = json.load(open(f))
    for i, c in enumerate(d.get("valid", []) + d.get("decodeErrors", [])):
        h = c.get("canonical_bson") or c.get("bson")
        open(os.path.join(dst, "%s-%d" % (os.path.basename(f)[:-5], i)), "wb").write(bytes.fromhex(h))
PY
cd "$out"
./bson_fuzz -max_total_time="${1:-180}" -max_len=4096 -artifact_prefix="$out/" corpus
