#!/bin/sh
# Long-input check: runs the whole tool on synthetic videos of increasing
# length (by default 10 000, 50 000 and 100 000 frames of 96x64, a new shot
# every 200 frames) and prints for each the frames, shots, wall time and
# peak memory, then how much the peak grows per added frame. The memory the
# tool holds should not depend on the video's length beyond about a hundred
# bytes a frame (its two per-pair tables and the container's index).
#
# usage: scripts/long_input.sh [BUILD_DIR]      (default build)
#        LONG_INPUT_FRAMES="10000 100000" scripts/long_input.sh
# Needs ffmpeg; uses /usr/bin/time -v for a second reading of the peak when
# it is there. The videos are kept in BUILD_DIR/long-input-videos.
set -eu
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${1:-build}
frames_list=${LONG_INPUT_FRAMES:-10000 50000 100000}
work=$build/long-input-videos
mkdir -p "$work"
cmake --build "$build" -j "$jobs" --target shotscene >/dev/null

# Frame size below the tool's scaling width, so frames are used as decoded.
size=96x64
rate=25
# Every shot_frames frames the picture turns and changes hue and saturation
# at once: a cut. testsrc2's moving parts keep each shot from being still.
shot_frames=200
filter="rotate=a='floor(n/$shot_frames)*1.3':fillcolor=black,\
hue=h='mod(floor(n/$shot_frames)*97\,360)':s='1+mod(floor(n/$shot_frames)\,3)'"

make_video() { # frames
    out=$work/long_$1.mp4
    [ -f "$out" ] && return 0
    # One filter thread: the per-frame expressions are far slower threaded.
    ffmpeg -loglevel error -y -filter_threads 1 -f lavfi -i "testsrc2=size=$size:rate=$rate" \
        -vf "$filter" -frames:v "$1" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
        "$out.part.mp4"
    mv "$out.part.mp4" "$out"
}

now() { date +%s.%N; }
time_v=""
[ -x /usr/bin/time ] && time_v=/usr/bin/time

out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT INT TERM

first_frames=""
first_kb=""
printf '%9s %7s %9s %12s %12s\n' frames shots "wall s" "peak KB" "time -v KB"
for frames in $frames_list; do
    make_video "$frames"
    video=$work/long_$frames.mp4
    start=$(now)
    ${time_v:+$time_v -v -o "$out_dir/time.txt"} \
        "$build/shotscene" --timings --quiet -o "$out_dir" "$video" 2>"$out_dir/err.txt" >/dev/null
    wall=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')
    read_frames=$(sed -n 's/^timings: frames \([0-9]*\),.*/\1/p' "$out_dir/err.txt")
    peak_kb=$(sed -n 's/^timings:.*peak memory \([0-9]*\) KB.*/\1/p' "$out_dir/err.txt")
    time_kb=-
    [ -n "$time_v" ] && time_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out_dir/time.txt")
    shots=$(wc -l <"$out_dir/long_${frames}_shots.txt")
    printf '%9s %7s %9s %12s %12s\n' "$read_frames" "$shots" "$wall" "$peak_kb" "$time_kb"
    if [ -z "$first_frames" ]; then
        first_frames=$read_frames
        first_kb=$peak_kb
        first_time_kb=$time_kb
    fi
    last_frames=$read_frames
    last_kb=$peak_kb
    last_time_kb=$time_kb
done

growth() { # label first_kb last_kb
    awk -v l="$1" -v f0="$first_frames" -v k0="$2" -v f1="$last_frames" -v k1="$3" 'BEGIN {
        printf "%s: peak grows %.1f bytes a frame from %d to %d frames; peak ratio %.3f for %.1fx the frames\n",
            l, (k1 - k0) * 1024 / (f1 - f0), f0, f1, k1 / k0, f1 / f0 }'
}
if [ "$last_frames" -gt "$first_frames" ]; then
    # The tool's figure is the peak up to the end of the scene stage, where
    # the per-frame tables live. /usr/bin/time's also covers the process's
    # exit, where the libraries' teardown touches a few MB of its own; once
    # that is the higher of the two it hides part of the growth.
    growth "shotscene --timings" "$first_kb" "$last_kb"
    [ -n "$time_v" ] && growth "time -v" "$first_time_kb" "$last_time_kb"
fi
