#!/bin/sh
# Installs what the build and the tests need from Debian's packages, when it
# is missing, and any further packages named as arguments (the fuzzing script
# asks for its compiler this way). Quiet when everything is already there.
#
# usage: scripts/setup.sh [PACKAGE ...]
set -eu

# pocl-opencl-icd (OpenCL on the CPU) is for the OpenCL backend's tests only;
# the tool itself runs without any OpenCL runtime. chromium renders the HTML
# reports in the tests, headless. slurm-wlm and munge are for the test that
# runs a job array on a one-node cluster of its own. python3, rapidjson-dev,
# libminizip-dev, pybind11-dev and libimath-dev build OpenTimelineIO (from
# ../shared/tools, once, into a cache), with which the tests load every
# timeline they write. libsqlite3-dev is for the batch runner's archive index.
# pybind11-dev and python3-dev build the Python module, python3-numpy gives
# its statistics arrays, python3-pytest runs its tests.
packages="g++ cmake ninja-build pkg-config make libopencv-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libgtest-dev ffmpeg nlohmann-json3-dev ocl-icd-libopencl1 pocl-opencl-icd chromium slurm-wlm munge python3 rapidjson-dev libminizip-dev pybind11-dev libimath-dev libsqlite3-dev python3-dev python3-numpy python3-pytest $*"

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
