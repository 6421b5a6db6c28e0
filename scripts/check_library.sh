#!/bin/sh
# Installs into a scratch prefix as a user would and builds the example of
# docs/library.md against what was installed, once with CMake's
# find_package(shotscene) and once with pkg-config, then runs both on a
# sample video: each must list the installed program's shots.
#
# usage: scripts/check_library.sh [BUILD_DIR]
set -eu
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
fail() { echo "check_library: $*" >&2; exit 1; }

cmake --build "$build" -j "$jobs" --target shotscene shotscene-batch man_pages make_sample_video >/dev/null
"$build/make_sample_video" "$scratch/sample.mp4"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/shotscene" --quiet -o "$scratch/tool" "$scratch/sample.mp4" >/dev/null
shots=$(wc -l <"$scratch/tool/sample_shots.txt")

# Runs one build of the example and checks its shots and files.
check_example() {
    how=$1 program=$2
    LD_LIBRARY_PATH="$prefix/lib" "$program" "$scratch/sample.mp4" "$scratch/out-$how" >"$scratch/$how.out" 2>&1 ||
        fail "the example built with $how failed: $(cat "$scratch/$how.out")"
    [ "$(grep -c '^[0-9]' "$scratch/$how.out")" -eq "$shots" ] ||
        fail "the example built with $how lists other shots than the program: $(cat "$scratch/$how.out")"
    cmp -s "$scratch/out-$how/sample_shots.txt" "$scratch/tool/sample_shots.txt" ||
        fail "the example built with $how wrote another shot list than the program"
    [ -s "$scratch/out-$how/sample_report.html" ] || fail "the example built with $how wrote no report"
    echo "check_library: the example built with $how: ok"
}

# The page shows the example as it is built.
awk '/^```cpp$/ {on = 1; next} /^```$/ {on = 0} on' "$source/docs/library.md" >"$scratch/shown.cpp"
cmp -s "$scratch/shown.cpp" "$source/docs/library/example.cpp" ||
    fail "docs/library.md does not show docs/library/example.cpp as it is"

cmake -S "$source/docs/library" -B "$scratch/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "find_package(shotscene) did not find the installed package"
cmake --build "$scratch/cmake-build" -j "$jobs" >/dev/null || fail "the example did not build against the CMake package"
check_example "find_package" "$scratch/cmake-build/example"

flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs shotscene) ||
    fail "pkg-config does not know shotscene"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 -Wall -Wextra -Werror -o "$scratch/pkg-example" "$source/docs/library/example.cpp" $flags ||
    fail "the example did not build with pkg-config's flags"
check_example "pkg-config" "$scratch/pkg-example"
