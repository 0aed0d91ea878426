#!/usr/bin/env bash
# Requests per second of quorvel-service's device endpoint with 10,000 registered devices, on
# SQLite and on PostgreSQL, measured with wrk on loopback; the health endpoint (no database,
# no scrambling) in the same run is the floor the device endpoint is compared with.
#
#   bench/service_bench.sh [BUILD_DIR]      (default build/release; needs wrk, and postgresql
#                                            for the PostgreSQL lines)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/bin/quorvel-service
[[ -x $bin ]] || { echo "bench: $bin not built" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is not installed (Debian package wrk)" >&2; exit 1; }
alphabet=$(sed -n 's/^QUORVEL_SCRAMBLER_ALPHABET:STRING=//p' "$build/CMakeCache.txt")
path=$(sed -n 's/^QUORVEL_SERVICE_PATH:STRING=//p' "$build/CMakeCache.txt")
devices=10000
threads=2
connections=32
seconds=${BENCH_SECONDS:-10}

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [[ -n ${pg_ctl:-} && -d $work/pg ]]; then ${as_pg[@]+"${as_pg[@]}"} "$pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# 10,000 devices with two playlists each, as an export of the service, all seen just now (the
# steady state: a device's first contact in an hour also writes its time).
now=$(date +%s)
{
    printf '{"format":"quorvel-service","devices":['
    for ((i = 1; i <= devices; i++)); do
        ((i > 1)) && printf ','
        printf '{"id":%d,"device_id":"bench-device-%d","mac_address":"02:00:00:%02x:%02x:%02x","device_key":"%08d",' \
            "$i" "$i" $((i >> 16 & 255)) $((i >> 8 & 255)) $((i & 255)) "$i"
        printf '"app_type":"windows","app_version":"1.0.0","created_at":%d,"last_seen_at":%d,' "$now" "$now"
        printf '"playlists":[{"id":%d,"name":"Provider %d","url":"http://provider.example:8080/get.php?username=u%d&password=p%d&type=m3u_plus&output=ts","is_protected":false},' \
            $((2 * i - 1)) "$i" "$i" "$i"
        printf '{"id":%d,"name":"List %d","url":"https://lists.example/%d.m3u","is_protected":true}]}' $((2 * i)) "$i" "$i"
    done
    printf ']}'
} >"$work/devices.json"

# Each request asks for a random one of the devices, scrambled as the program does (here with
# the noise left out, which the format allows).
cat >"$work/device.lua" <<LUA
local alphabet = "$alphabet"
local b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(data)
  return ((data:gsub('.', function(x)
    local r, b = '', x:byte()
    for i = 8, 1, -1 do r = r .. (b % 2 ^ i - b % 2 ^ (i - 1) > 0 and '1' or '0') end
    return r
  end) .. '0000'):gsub('%d%d%d?%d?%d?%d?', function(x)
    if #x < 6 then return '' end
    local c = 0
    for i = 1, 6 do c = c + (x:sub(i, i) == '1' and 2 ^ (6 - i) or 0) end
    return b64:sub(c + 1, c + 1)
  end) .. ({ '', '==', '=' })[#data % 3 + 1])
end
local bodies = {}
for i = 1, $devices do
  local text = base64('{"app_device_id":"bench-device-' .. i .. '","app_type":"windows","version":"1.0.0"}')
  bodies[i] = '{"data":"' .. alphabet:sub(11, 11) .. alphabet:sub(1, 1) .. text .. '"}'
end
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
request = function()
  return wrk.format(nil, "/$path", nil, bodies[math.random(1, $devices)])
end
LUA

port_base=$((21050 + RANDOM % 8))
measure() { # name url [lua]
    local out
    if [[ -n ${3:-} ]]; then
        out=$(wrk -t$threads -c$connections -d"${seconds}s" --latency -s "$3" "$2")
    else
        out=$(wrk -t$threads -c$connections -d"${seconds}s" --latency "$2")
    fi
    local rate p99 errors
    rate=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    errors=$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' <<<"$out")
    printf '%s %s %s%s\n' "$rate" "$p99" "${errors:+[$errors]}" ""
}

run_backend() { # label database-url
    local label=$1 url=$2 port=$((port_base))
    QUORVEL_SERVICE_LOG_REQUESTS=false "$bin" --database "$url" import "$work/devices.json" >/dev/null
    # wrk's connections all come from one address, at the default per-client cap; those of
    # the warm-up may not be closed yet when the next run connects.
    QUORVEL_SERVICE_LOG_REQUESTS=false QUORVEL_SERVICE_MAX_CONNECTIONS_PER_CLIENT=256 \
        "$bin" --database "$url" --listen "127.0.0.1:$port" 2>/dev/null &
    pids+=($!)
    local server=$!
    for _ in $(seq 1 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    # Warm up: every device once is not needed, but the caches and the connections are.
    wrk -t1 -c4 -d2s -s "$work/device.lua" "http://127.0.0.1:$port" >/dev/null
    read -r floor floor_p99 floor_errors < <(measure floor "http://127.0.0.1:$port/health")
    read -r rate p99 errors < <(measure device "http://127.0.0.1:$port" "$work/device.lua")
    kill "$server"; wait "$server" 2>/dev/null || true
    awk -v l="$label" -v r="$rate" -v p="$p99" -v f="$floor" -v fp="$floor_p99" -v e="$errors$floor_errors" 'BEGIN {
        printf "service_bench %-10s device endpoint %8.0f req/s  p99 %-8s | floor (GET /health) %8.0f req/s  p99 %-8s | ratio %.2f %s\n", l, r, p, f, fp, r / f, e }'
    port_base=$((port_base + 1))
}

echo "service_bench: $devices devices, wrk -t$threads -c$connections -d${seconds}s on loopback, $(nproc) cores (shared machine: other builds may be running; load $(cut -d' ' -f1-3 /proc/loadavg))"
run_backend sqlite "sqlite:$work/bench.sqlite"

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -n1 || true)
if [[ -z $pg_bin || ! -x $pg_bin/initdb ]]; then
    echo "service_bench postgresql skipped: PostgreSQL is not installed (Debian package postgresql)"
    exit 0
fi
pg_ctl=$pg_bin/pg_ctl
as_pg=()
if [[ $(id -u) -eq 0 ]]; then
    as_pg=(runuser -u postgres --)
    chown postgres "$work"
fi
pg_port=21059
"${as_pg[@]+"${as_pg[@]}"}" "$pg_bin/initdb" -D "$work/pg" -U quorvel -A trust --no-sync -E UTF8 >/dev/null
"${as_pg[@]+"${as_pg[@]}"}" "$pg_ctl" -D "$work/pg" -w -l "$work/pg.log" \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work" start >/dev/null
run_backend postgresql "postgresql://quorvel@127.0.0.1:$pg_port/postgres"
