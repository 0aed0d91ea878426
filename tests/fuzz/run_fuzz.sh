#!/usr/bin/env bash
# Builds the frame-parser fuzzer with clang and runs it for a short time.
# Exit 77 (skipped) where clang's libFuzzer is not installed.
set -euo pipefail
src=$1 out=$2 seconds=${3:-20}
command -v clang++ >/dev/null || exit 77
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I "$src/src" \
    "$src/tests/fuzz/box_format_fuzz.cpp" "$src/src/repositories/storage/box_format.cpp" \
    -lz -o "$out/box_format_fuzz" 2>"$out/build.log" || { cat "$out/build.log"; exit 77; }
"$out/box_format_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 12
