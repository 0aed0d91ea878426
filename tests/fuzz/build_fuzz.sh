#!/usr/bin/env bash
# Makes the fuzz targets (preset "fuzz": clang, libFuzzer, ASan + UBSan) in build/fuzz.
# Usage: build_fuzz.sh <source dir> [preset]
# Exit 77 (skipped) where clang cannot make a fuzzer at all; a target that fails to build fails.
set -euo pipefail
src=$1 preset=${2:-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is not installed: no fuzz targets"; exit 77; }
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null ||
    { echo "clang cannot link libFuzzer (libclang-rt-14-dev): no fuzz targets"; exit 77; }
cd "$src"
cmake --preset "$preset" >"$probe/configure.log" 2>&1 || { cat "$probe/configure.log"; exit 1; }
cmake --build --preset "$preset" --target fuzz_targets
