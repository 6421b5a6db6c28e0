#!/bin/sh
# Fuzzes the readers of the shot list and the scene list with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer for a bounded time.
# Exits non-zero on a crash, a sanitizer report, a hang or running out of
# memory; the input that caused it is left in BUILD_DIR/artifacts.
#
# usage: scripts/fuzz.sh [SECONDS [BUILD_DIR]]   (default 120 s, build-fuzz)
#        FUZZ_SECONDS=600 scripts/fuzz.sh
# Needs clang and libFuzzer's runtime (Debian: clang, libclang-rt-14-dev);
# the project's set-up script installs them when it may, otherwise says what
# is missing.
set -eu
seconds=${1:-${FUZZ_SECONDS:-120}}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}

# Each input is a few lines of numbers; longer ones only slow the search.
max_input_bytes=4096
# One input must never take this long; a slower one counts as a hang.
input_timeout_seconds=10
rss_limit_mb=2048

"$root/scripts/setup.sh" clang libclang-rt-14-dev

mkdir -p "$build/corpus" "$build/artifacts"
target=$build/fuzz_list_readers
# The readers need nothing beyond the standard library, so the target is
# built from their two sources directly, apart from the project's build.
clang++ -std=c++20 -O1 -g -Wall -Wextra -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" -o "$target" \
    "$root/fuzz/fuzz_list_readers.cpp" "$root/scenes/list_readers.cpp" "$root/scenes/shot_table.cpp"

echo "fuzz: running for $seconds s; new inputs in $build/corpus" >&2
# The found inputs accumulate in the build folder; the committed seeds in
# fuzz/corpus are only read.
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
"$target" -max_total_time="$seconds" -max_len="$max_input_bytes" \
    -timeout="$input_timeout_seconds" -rss_limit_mb="$rss_limit_mb" \
    -dict="$root/fuzz/list_readers.dict" -artifact_prefix="$build/artifacts/" \
    -print_final_stats=1 "$build/corpus" "$root/fuzz/corpus" || status=$?

if [ "$status" -ne 0 ]; then
    echo "fuzz: failed (status $status); inputs: $(ls "$build/artifacts")" >&2
    exit "$status"
fi
echo "fuzz: no crash in $seconds s" >&2
