#!/usr/bin/env bash
# Runs one fuzz target for a short time on its seeds and the corpus it grew before.
# Usage: run_fuzz.sh <target binary> <seconds> <max_len> <work dir> <seed dir> <real inputs>
# Real inputs come from $QUORVEL_REALDATA (default $QUORVEL_REALDATA_DEFAULT), split by seeds.py.
# Exit 77 (skipped) where the fuzz build was skipped for want of clang.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$1 seconds=$2 max_len=$3 work=$4 seeds=$5 real_inputs=${6:--}
if [[ ! -x $binary ]]; then
    command -v clang++ >/dev/null && { echo "$binary was not built"; exit 1; }
    exit 77
fi
mkdir -p "$work/corpus" "$work/crashes"
corpora=("$work/corpus" "$seeds")
realdata=${QUORVEL_REALDATA:-${QUORVEL_REALDATA_DEFAULT:-}}
if [[ $real_inputs != - ]]; then
    if [[ -n $realdata && -d $realdata ]]; then
        python3 "$here/seeds.py" "$realdata" "$real_inputs" "$max_len" "$work/realdata"
        corpora+=("$work/realdata")
    else
        echo "no real inputs (set QUORVEL_REALDATA to the realdata folder): own seeds only"
    fi
fi
"$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" -print_final_stats=1 "${corpora[@]}" 2>"$work/fuzz.log" ||
    { tail -n 60 "$work/fuzz.log"; echo "reproduce: $binary $work/crashes/<file above>"; exit 1; }
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$work/fuzz.log"
