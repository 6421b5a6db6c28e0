#!/bin/sh
# Throughput benchmark: makes a 720p and a 1080p H.264 video of a few minutes
# by looping the development footage, then prints for each: frames, the
# decode-only time through the same reader, shotscene's time per stage and in
# total (all threads and --threads 1), the ratio to decode-only, frames per
# second and peak memory (also for --method extended), and ffmpeg's own scene
# detector on the same file.
#
# usage: scripts/bench.sh [BUILD_DIR]      (make bench runs it)
# Needs ../shared/media (the development footage) and ffmpeg.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
media=${SHOTSCENE_MEDIA:-$root/../shared/media}
work=$build/bench-videos
mkdir -p "$work"
cmake --build "$build" --target shotscene bench_decode bench_voting >/dev/null

if [ ! -f "$media/testvideo.mp4" ]; then
    echo "bench: the development footage ($media) is not here" >&2
    exit 1
fi

# Several minutes of real footage: the clips one after another, repeated.
make_video() { # name width height loops
    out=$work/$1.mp4
    [ -f "$out" ] && return 0
    list=$work/$1.list
    : >"$list"
    i=0
    while [ $i -lt "$4" ]; do
        for clip in testvideo dev01_cuts_fades dev02_wipes_dissolves dev03_short_shots; do
            echo "file '$media/$clip.mp4'" >>"$list"
        done
        i=$((i + 1))
    done
    ffmpeg -loglevel error -y -f concat -safe 0 -i "$list" -an \
        -vf "scale=$2:$3:force_original_aspect_ratio=decrease,pad=$2:$3:(ow-iw)/2:(oh-ih)/2,fps=25" \
        -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$out"
}

make_video bench720 1280 720 4
make_video bench1080 1920 1080 4

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
now() { date +%s.%N; }

for name in bench720 bench1080; do
    video=$work/$name.mp4
    echo "== $name ($(nproc) cores)"
    set -- $("$build/bench/bench_decode" "$video")
    frames=$1
    decode=$2
    echo "frames $frames, decode only ${decode} s ($(awk -v f="$frames" -v s="$decode" 'BEGIN { printf "%.0f", f / s }') fps)"
    # The default method with all threads and with one, then the extended
    # method with all threads.
    for run in "specified " "specified 1" "extended "; do
        method=${run% *}
        threads=${run#* }
        label="${threads:-all}"
        [ "$method" = extended ] && label="all, --method extended"
        start=$(now)
        line=$("$build/shotscene" --timings --method "$method" ${threads:+--threads $threads} "$video" 2>&1 >/dev/null | grep '^timings:')
        total=$(seconds "$start" "$(now)")
        echo "threads $label: $total s, ratio $(awk -v t="$total" -v d="$decode" 'BEGIN { printf "%.2f", t / d }'), $(awk -v f="$frames" -v s="$total" 'BEGIN { printf "%.0f", f / s }') fps"
        echo "    ${line#timings: }"
    done
    start=$(now)
    ffmpeg -loglevel error -i "$video" -vf "scdet=threshold=10" -f null - 2>/dev/null || true
    echo "ffmpeg scdet: $(seconds "$start" "$(now)") s"
done

echo "== scene voting"
"$build/bench/bench_voting"
