#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it for a short time.
# Usage: run_fuzz.sh <source dir> <out dir> <seconds> <target> <seed dir or -> <clang args...>
# The target is tests/fuzz/<target>.cpp; the clang arguments name the code under test.
# Exit 77 (skipped) where clang's libFuzzer is not installed.
set -euo pipefail
src=$1 out=$2 seconds=$3 target=$4 seeds=$5
shift 5
command -v clang++ >/dev/null || exit 77
# Skipped only where clang cannot make a fuzzer at all; a target that fails to build fails.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null || exit 77
mkdir -p "$out/corpus"
# Rebuilt only when a source or header is newer than the last build.
stale() {
    [[ -x $out/$target ]] || return 0
    [[ -n $(find "$src/src" "$src/tests/fuzz" -newer "$out/$target" -name '*.[ch]*' -print -quit) ]]
}
if stale; then
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I "$src/src" \
        "$src/tests/fuzz/$target.cpp" "$@" -o "$out/$target" 2>"$out/build.log" ||
        { cat "$out/build.log"; rm -f "$out/$target"; exit 1; }
fi
corpora=("$out/corpus")
# libFuzzer reports a finding with 77 by default, which CTest would count as a skip.
[[ $seeds != - ]] && corpora+=("$seeds")
"$out/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -error_exitcode=1 \
    -print_final_stats=1 "${corpora[@]}" 2>&1 | tail -n 12
