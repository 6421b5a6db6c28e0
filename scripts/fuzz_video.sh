#!/bin/sh
# Fuzzes the video reader (video/, what opens and decodes the input video)
# with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer for a
# bounded time, starting from small containers ffmpeg makes: a few frames
# each in the formats and codecs the tool meets most. Exits non-zero on a
# crash, a sanitizer report, a hang or running out of memory; the input that
# caused it is left in BUILD_DIR/artifacts.
#
# usage: scripts/fuzz_video.sh [SECONDS [BUILD_DIR]]   (default 60 s, build-fuzz-video)
#        FUZZ_SECONDS=600 scripts/fuzz_video.sh
# Needs clang, libFuzzer's runtime and ffmpeg (Debian: clang,
# libclang-rt-14-dev, ffmpeg); the set-up script installs them when it may.
set -eu
seconds=${1:-${FUZZ_SECONDS:-60}}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz-video}

# The seeds are a few KB; inputs much longer only slow the search.
max_input_bytes=16384
# One input must never take this long; a slower one counts as a hang.
input_timeout_seconds=20
rss_limit_mb=2048

"$root/scripts/setup.sh" clang libclang-rt-14-dev ffmpeg

mkdir -p "$build/obj" "$build/seeds" "$build/corpus" "$build/artifacts"
target=$build/fuzz_video_reader

# The reader needs only FFmpeg's libraries and OpenCV's core, so it is built
# from its own sources, apart from the project's CMake build.
flags="-std=c++20 -O1 -g -Wall -Wextra -fno-omit-frame-pointer -fno-sanitize-recover=all"
deps_cflags=$(pkg-config --cflags opencv4 libavformat libavcodec libswscale libavutil)
rm -f "$build"/obj/*.o
objects=""
for source in "$root"/video/*.cpp "$root/fuzz/fuzz_video_reader.cpp"; do
    object=$build/obj/$(basename "$source" .cpp).o
    objects="$objects $object"
    # shellcheck disable=SC2086
    clang++ $flags -fsanitize=fuzzer-no-link,address,undefined -I"$root" $deps_cflags \
        -c "$source" -o "$object" &
done
wait
for object in $objects; do [ -f "$object" ] || { echo "fuzz: $object did not build" >&2; exit 1; }; done
# shellcheck disable=SC2086
clang++ $flags -fsanitize=fuzzer,address,undefined -o "$target" $objects \
    $(pkg-config --libs libavformat libavcodec libswscale libavutil) -lopencv_core

# Seeds: each a few frames of 32x24 with a cut, so that decoding, key frames
# and seeking are all reached.
make_seed() {
    name=$1
    shift
    [ -s "$build/seeds/$name" ] && return 0
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=32x24:rate=10:duration=0.6" \
        -f lavfi -i "color=c=red:size=32x24:rate=10:duration=0.6" \
        -filter_complex "[0][1]concat=n=2:v=1[v]" -map "[v]" "$@" "$build/seeds/$name"
}
make_seed h264.mp4 -c:v libx264 -g 4 -bf 2 -pix_fmt yuv420p
make_seed hevc.mkv -c:v libx265 -x265-params log-level=none:keyint=4 -pix_fmt yuv420p
make_seed mpeg4.avi -c:v mpeg4 -g 4
make_seed mjpeg.mov -c:v mjpeg -pix_fmt yuvj420p
make_seed mpeg2.ts -c:v mpeg2video -g 4 -f mpegts
make_seed ffv1.mkv -c:v ffv1
make_seed anim.gif -c:v gif
make_seed av1.webm -c:v libaom-av1 -cpu-used 8 -g 4
make_seed raw.y4m -pix_fmt yuv420p
ls -l "$build/seeds" >&2

# New inputs accumulate in the build folder; the seeds and the inputs it
# once failed on (fuzz/video_regressions) are only read.
echo "fuzz: running for $seconds s; new inputs in $build/corpus" >&2
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
TMPDIR=$build \
"$target" -max_total_time="$seconds" -max_len="$max_input_bytes" \
    -timeout="$input_timeout_seconds" -rss_limit_mb="$rss_limit_mb" \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/corpus" "$build/seeds" "$root/fuzz/video_regressions" || status=$?

if [ "$status" -ne 0 ]; then
    echo "fuzz: failed (status $status); inputs: $(ls "$build/artifacts")" >&2
    exit "$status"
fi
echo "fuzz: no crash in $seconds s" >&2
