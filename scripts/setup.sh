#!/bin/sh
# Installs Debian's packages that are missing, quietly when all are there.
# By default what building and running the tool needs; with --test also what
# the test suite needs; and any further packages named as arguments (the
# fuzzing script asks for its compiler this way).
#
# usage: scripts/setup.sh [--test] [PACKAGE ...]
set -eu

# Building and running: the compiler and build tools, OpenCV, FFmpeg's
# libraries, nlohmann-json and SQLite (the batch runner's archive index); the
# ffmpeg program cuts the clips of --split-video; python3-dev, pybind11-dev
# and python3-numpy build the Python module and give its statistics arrays.
# Nothing else is needed to analyse a video.
run_packages="g++ cmake ninja-build pkg-config make libopencv-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev nlohmann-json3-dev libsqlite3-dev ffmpeg python3 python3-dev pybind11-dev python3-numpy"

# The tests, beyond that: GoogleTest; pocl-opencl-icd (OpenCL on the CPU) for
# the OpenCL backend's tests; chromium renders the HTML reports, headless;
# slurm-wlm and munge for the test that runs a job array on a one-node
# cluster of its own; python3, rapidjson-dev, libminizip-dev, pybind11-dev and
# libimath-dev build OpenTimelineIO (from ../shared/tools, once, into a
# cache), with which the tests load every timeline they write; help2man
# writes the man pages, dpkg-dev's dpkg-shlibdeps the Debian package's
# dependencies and man-db reads the pages back, for the install check;
# python3-pytest runs the Python module's tests; python3-opencv, -click,
# -platformdirs and -tqdm run PySceneDetect (../shared/tools) in make bench.
test_packages="libgtest-dev ocl-icd-libopencl1 pocl-opencl-icd chromium slurm-wlm munge python3 rapidjson-dev libminizip-dev pybind11-dev libimath-dev help2man dpkg-dev man-db python3-pytest python3-opencv python3-click python3-platformdirs python3-tqdm"

packages="$run_packages"
if [ "${1:-}" = "--test" ]; then
    packages="$packages $test_packages"
    shift
fi
packages="$packages $*"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif command -v sudo >/dev/null 2>&1; then
    run="sudo"
else
    echo "setup: these Debian packages are missing:$missing" >&2
    echo "setup: install them as root: apt-get install$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$run apt-get update -qq >/dev/null || true
# shellcheck disable=SC2086
$run apt-get install -y -qq --no-install-recommends $missing >/dev/null
