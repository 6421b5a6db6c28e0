#!/bin/sh
# Batch throughput: copies every clip of the development footage COPIES times
# (default 4) into a scratch folder, then analyses them all once per way of
# sharing the cores and prints videos per minute for each: one shotscene at a
# time with its own default threads, then shotscene-batch with -j J and
# --threads T for each "J:T" of BATCH_SPLITS (default: from the cores).
# With GNU time (/usr/bin/time) it also prints the processor time per video
# (user + system, all processes): on a machine shared with other work the
# wall time says little, the processor time still tells the splits apart.
#
# usage: scripts/bench_batch.sh [BUILD_DIR] [COPIES]
set -eu
build=${1:-build}
copies=${2:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
media=${SHOTSCENE_MEDIA:-$root/../shared/media}
work=$build/bench-batch
cores=$(nproc)
splits=${BATCH_SPLITS:-"$cores:1 $((cores / 2)):2 $((cores / 3)):3 $((cores / 5)):5 2:$((cores / 2)) 1:$cores"}
cmake --build "$build" --target shotscene shotscene-batch >/dev/null

if [ ! -f "$media/testvideo.mp4" ]; then
    echo "bench_batch: the development footage ($media) is not here" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work/out"
i=1
while [ "$i" -le "$copies" ]; do
    mkdir -p "$work/in/$i"
    find "$media" -maxdepth 2 -type f \( -name '*.mp4' -o -name '*.mkv' \) -exec cp {} "$work/in/$i/" \;
    i=$((i + 1))
done
videos=$(find "$work/in" -type f | wc -l)
now() { date +%s.%N; }
rate() { awk -v n="$videos" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f s, %.1f videos/min", e - s, 60 * n / (e - s) }'; }
cpu=$work/cpu
timed() { # command...: runs it, leaving "user system" seconds in $cpu
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%U %S" -o "$cpu" "$@"
    else
        echo "0 0" >"$cpu"
        "$@"
    fi
}
perVideo() { awk -v n="$videos" '{ s = ($1 + $2) / n; if (s > 0) printf ", %.2f CPU s per video", s }' "$cpu"; }

echo "== $videos videos, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(now)
find "$work/in" -type f | sort >"$work/list"
timed sh -c 'while read -r video; do "$1" --quiet -o "$2" "$video" >/dev/null; done <"$3"' sh \
    "$build/shotscene" "$work/out" "$work/list"
echo "one shotscene at a time (default threads): $(rate "$start" "$(now)")$(perVideo)"
for split in $splits; do
    jobs=${split%:*}
    threads=${split#*:}
    rm -rf "$work/out"
    mkdir -p "$work/out"
    start=$(now)
    timed "$build/shotscene-batch" --quiet --force -j "$jobs" --threads "$threads" -o "$work/out" --mirror "$work/in" 2>/dev/null || true
    echo "shotscene-batch -j $jobs --threads $threads: $(rate "$start" "$(now)")$(perVideo)"
done
echo "== load $(cut -d' ' -f1-3 /proc/loadavg)"
