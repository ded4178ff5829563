#!/usr/bin/env bash
# media-agent's streaming mode side by side with the ffmpeg command a Linux user runs for the
# same job, on a private Xvfb whose whole screen moving_pattern repaints 60 times a second.
#
#   bench/streaming-vs-ffmpeg.sh [--quick] [build-dir]     (default: build-bench beside bench/)
#
# Builds what it needs (RelWithDebInfo), then for each case runs the two sides in turn, A B A B,
# and prints one line per run and, at the end, the medians of each side with the ratio
# media-agent / ffmpeg. Cases: 1920x1080 at 60 fps, 2560x1440 scaled to 1920x1080 at 60 fps,
# 1920x1080 at 30 fps, each on any core (but the X server's and the painter's) and pinned to two
# cores; 3840x2160 scaled to 1920x1080 at 60 fps on any core, on two and on three cores. Both
# sides get 12 Mbit/s and a key frame
# every 4 s. A last pair of runs preloads bench/alloc_count_shim.so and reports the
# allocations per delivered frame, by the object that made them.
#
# Every frame carries the painter's time stamp; after each run the parent decodes what it
# received and reports glass-to-parent latency (paint to the last byte of the frame on the
# parent's pipe) for both sides, and how many frames had a readable stamp.
#
# The full run takes about 20 minutes; --quick (one pair of 5 s runs per case) about 3.
# Environment: BENCH_CASES (names of the cases to run, space-separated, "alloc" for the
# allocation runs; default all), BENCH_CPUS and BENCH_CPUS3 (the cores of the 2- and 3-core
# cases), BENCH_SERVER_CPU and BENCH_PAINTER_CPU (where Xvfb and the painter run). By default
# they are taken in order from the cores this script may use, from the ninth on when there
# are 12 or more (away from the first cores, where other pinned work tends to sit): server,
# painter, then the measured cores. On a machine too small to keep them apart, the measured
# cores are the last ones and share with the server and painter. BENCH_OUT: where results and
# recordings go, by default a new directory under /tmp. BENCH_VERSUS: the path of another
# media-agent program (an earlier build), measured in ffmpeg's place as the side "baseline", to
# compare two builds on alternating runs. BENCH_PAINT_FPS: the painter's rate (default 60); above
# the cases' rate the screen always holds a new picture, so what a side delivers shows its pacing.
# BENCH_LOAD: spinning threads per two measured cores (default 0), each a busy process pinned to
# the case's cores for the whole of every run of either side, so that the measured program shares
# its cores; the cases are then named with "+load" and the count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=run_arguments.sh
source "$root/bench/run_arguments.sh" "$@"
# The cores this script may use, in order (its affinity, as Cpus_allowed_list gives it).
allowed=()
IFS=, read -ra ranges <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
for range in "${ranges[@]}"; do
  for cpu in $(seq "${range%-*}" "${range#*-}"); do allowed+=("$cpu"); done
done
count=${#allowed[@]}
base=0
[ "$count" -ge 12 ] && base=8
# measured_cores K: K cores after the server's and the painter's, or the last K when there are
# not enough (all of them when there are fewer than K).
measured_cores() {
  local first=$((base + 2))
  [ $((first + $1)) -le "$count" ] || first=$((count > $1 ? count - $1 : 0))
  local IFS=,
  echo "${allowed[*]:first:$1}"
}
server_cpu=${BENCH_SERVER_CPU:-${allowed[$base]}}
painter_cpu=${BENCH_PAINTER_CPU:-${allowed[$(((base + 1) % count))]}}
pinned=${BENCH_CPUS:-$(measured_cores 2)}
# The cases "on any core" leave out the server's and the painter's cores where others remain:
# a program that the server's events wake would otherwise be woken on the server's own core
# and share it, which no desktop where the server is not pinned does.
free_cores() {
  local cpu list=()
  for cpu in "${allowed[@]}"; do
    [ "$cpu" = "$server_cpu" ] || [ "$cpu" = "$painter_cpu" ] || list+=("$cpu")
  done
  [ ${#list[@]} -ge 2 ] || return 0
  local IFS=,
  echo "${list[*]}"
}
unpinned=$(free_cores)
pinned3=${BENCH_CPUS3:-$(measured_cores 3)}
cases=${BENCH_CASES:-}
versus=${BENCH_VERSUS:-}
other=ffmpeg
paint_fps=${BENCH_PAINT_FPS:-60}
load=${BENCH_LOAD:-0}
[ -n "$versus" ] && other=baseline
out=${BENCH_OUT:-$(mktemp -d /tmp/streaming-vs-ffmpeg.XXXXXX)}
mkdir -p "$out"
results="$out/results.tsv"
: > "$results"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIA_AGENT_BENCH=ON -DMEDIA_AGENT_TESTS=OFF >/dev/null
cmake --build "$build" --target media-agent streaming_bench moving_pattern alloc_count_shim -j6 >/dev/null
bench="$build/bench/streaming_bench"
agent="$build/src/app/media-agent"

xvfb_pid=
painter_pid=
load_pids=()
# start_load CPUS: BENCH_LOAD spinning processes per two of those cores (any of the script's
# free cores when empty), at least one.
start_load() {
  [ "$load" -gt 0 ] || return 0
  local cpus=${1:-$unpinned} cores=$count n
  [ -z "$cpus" ] || cores=$(echo "$cpus" | tr ',' '\n' | wc -l)
  n=$((cores * load / 2))
  [ "$n" -ge 1 ] || n=1
  for _ in $(seq "$n"); do
    ${cpus:+taskset -c "$cpus"} bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
}
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
stop_screen() {
  stop_load
  if [ -n "$painter_pid" ]; then kill "$painter_pid" 2>/dev/null || true; wait "$painter_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  painter_pid=
  xvfb_pid=
}
trap stop_screen EXIT

# start_screen WxH: a private Xvfb of that size with the painter running on it; sets $display.
start_screen() {
  local fifo="$out/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  taskset -c "$server_cpu" Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$1x24" 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  display=":$number"
  DISPLAY=$display taskset -c "$painter_cpu" "$build/bench/moving_pattern" --fps "$paint_fps" 2>>"$out/painter.log" &
  painter_pid=$!
  sleep 1
}

# run_side SIDE CASE RUN SCREEN FPS CPUS [extra options...]; SIDE "baseline" is the agent
# program that BENCH_VERSUS names.
run_side() {
  local side=$1 name=$2 run=$3 screen=$4 fps=$5 cpus=$6
  shift 6
  local line program=$side path=$agent
  [ "$side" = baseline ] && program=agent path=$versus
  [ "$load" -gt 0 ] && name="$name+load$load"
  start_load "$cpus"
  line=$("$bench" "$program" --agent "$path" --display "$display" --case "$name" --run "$run" --screen "$screen" \
    --fps "$fps" --seconds "$seconds" --warmup "$warmup" ${cpus:+--cpus "$cpus"} \
    --record "$out/$side-$name.h264" "$@") || true
  stop_load
  line=${line/side=$program/side=$side}
  echo "$line" | tee -a "$results" | cut -f2-15
}

# selected NAME...: whether BENCH_CASES leaves any of these cases in.
selected() {
  [ -z "$cases" ] && return 0
  local name
  for name in "$@"; do [[ " $cases " == *" $name "* ]] && return 0; done
  return 1
}

# run_case NAME SCREEN FPS CPUS: the pairs of runs, agent first.
run_case() {
  selected "$1" || return 0
  local pair
  for pair in $(seq "$pairs"); do
    run_side agent "$1" "$pair" "$2" "$3" "$4"
    run_side "$other" "$1" "$pair" "$2" "$3" "$4"
  done
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "results in $out"
echo "cores: Xvfb $server_cpu, painter $painter_cpu, any ${unpinned:-all}, 2cores $pinned, 3cores $pinned3"

if selected 1080p60 1080p60-2cores 1080p30 1080p30-2cores alloc; then
  start_screen 1920x1080
  run_case 1080p60 1920x1080 60 "$unpinned"
  run_case 1080p60-2cores 1920x1080 60 "$pinned"
  run_case 1080p30 1920x1080 30 "$unpinned"
  run_case 1080p30-2cores 1920x1080 30 "$pinned"

  if selected alloc; then
    echo "allocations per delivered frame (1080p60, 2 cores, under the counting shim):"
    for side in agent ffmpeg; do
      "$bench" "$side" --agent "$agent" --display "$display" --case alloc --screen 1920x1080 --fps 60 \
        --seconds 5 --warmup 2 --cpus "$pinned" --alloc-file "$out/alloc-$side.bin" \
        --shim "$build/bench/alloc_count_shim.so" | tee "$out/alloc-$side.tsv" |
        tr '\t' '\n' | grep -E '^(side|new|program_malloc|library_malloc)=|allocations=' |
        sed 's/.*allocations=/  by object: /' | paste -sd' '
    done
  fi
  stop_screen
fi

if selected 1440p60-scaled 1440p60-scaled-2cores; then
  start_screen 2560x1440
  run_case 1440p60-scaled 2560x1440 60 "$unpinned"
  run_case 1440p60-scaled-2cores 2560x1440 60 "$pinned"
  stop_screen
fi

if selected 2160p60-scaled 2160p60-scaled-2cores 2160p60-scaled-3cores; then
  start_screen 3840x2160
  run_case 2160p60-scaled 3840x2160 60 "$unpinned"
  run_case 2160p60-scaled-2cores 3840x2160 60 "$pinned"
  run_case 2160p60-scaled-3cores 3840x2160 60 "$pinned3"
  stop_screen
fi

echo
echo "medians over the runs ($SECONDS s in all); painter: $(tail -n 1 "$out/painter.log")"
"$bench" summary "$results" | tee "$out/summary.md"
