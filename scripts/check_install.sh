#!/bin/sh
# Installs the programs into a scratch prefix as a user without root (an
# unprivileged one when run as root) and builds the Debian package, unpacks
# it, and runs what was installed on a sample video: the programs, the
# shotscene that shotscene-batch finds beside itself, the man pages, the
# Python module imported from where it was installed, and the package's
# dependencies as apt would resolve them.
#
# usage: scripts/check_install.sh [BUILD_DIR]
set -eu
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f "$manifest"' EXIT INT TERM
chmod 755 "$scratch"
manifest=""
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --build "$build" -j "$jobs" --target shotscene shotscene-batch man_pages make_sample_video >/dev/null
"$build/make_sample_video" "$scratch/sample.mp4"

# Runs the programs installed below $1 and checks what they wrote.
check_programs() {
    root=$1
    [ -x "$root/bin/shotscene" ] || fail "$root/bin/shotscene was not installed"
    [ -x "$root/bin/shotscene-batch" ] || fail "$root/bin/shotscene-batch was not installed"
    [ -x "$root/libexec/shotscene/shotscene-batch-supervisor" ] ||
        fail "shotscene-batch's supervisor was not installed in $root/libexec/shotscene"
    "$root/bin/shotscene" --version | grep -q '^shotscene [0-9]' || fail "shotscene --version"
    out="$scratch/out-$(basename "$root")"
    "$root/bin/shotscene" --quiet -o "$out" "$scratch/sample.mp4" >/dev/null 2>"$scratch/run.err" ||
        fail "the installed shotscene failed: $(cat "$scratch/run.err")"
    for suffix in _shots.txt _shots.srt _scenes.txt _scenes.srt; do
        [ -s "$out/sample$suffix" ] || fail "the installed shotscene wrote no sample$suffix"
    done
    cmp -s "$out/sample_shots.txt" "$scratch/reference_shots.txt" ||
        fail "the installed shotscene's shot list differs from the build's"
    # (shotscene makes its -o folder; shotscene-batch wants its own there.)
    mkdir -p "$out/batch"
    "$root/bin/shotscene-batch" --quiet -o "$out/batch" --batch-dir "$out/batch" "$scratch/sample.mp4" >/dev/null 2>"$scratch/run.err" ||
        fail "the installed shotscene-batch failed: $(cat "$scratch/run.err")"
    cmp -s "$out/batch/sample_shots.txt" "$scratch/reference_shots.txt" ||
        fail "the installed shotscene-batch's shot list differs from the build's"
    for program in shotscene shotscene-batch; do
        page="$root/share/man/man1/$program.1.gz"
        [ -s "$page" ] || fail "no man page $page"
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -- '--output-dir' || fail "$page does not list the options"
        # A synopsis, and a description that is one (not the usage line).
        text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        echo "$text" | grep -q '^SYNOPSIS' || fail "$page has no SYNOPSIS"
        echo "$text" | sed -n '/^DESCRIPTION/,/^OPTIONS/p' | grep -q "^ *$program  *[a-z]" ||
            fail "$page does not describe $program in its DESCRIPTION"
        if echo "$text" | grep -qi 'Example of execution\|^ *usage:'; then fail "$page shows the usage text as its description"; fi
    done
    # The Python module, from the one folder below the root it went into.
    modules=$(find "$root/lib" -name 'shotscene.cpython-*.so' 2>/dev/null)
    [ "$(echo "$modules" | grep -c .)" -eq 1 ] || fail "not one Python module below $root/lib: $modules"
    (cd "$scratch" && PYTHONPATH=$(dirname "$modules") /usr/bin/python3 -c '
import sys, shotscene
assert shotscene.__file__.startswith(sys.argv[1]), shotscene.__file__
assert len(shotscene.analyse(sys.argv[2]).shots) == int(sys.argv[3])
' "$root/" "$scratch/sample.mp4" "$(grep -c . "$scratch/reference_shots.txt")") ||
        fail "the Python module installed below $root does not import or analyse"
}

"$build/shotscene" --quiet -o "$scratch/reference" "$scratch/sample.mp4" >/dev/null
cp "$scratch/reference/sample_shots.txt" "$scratch/reference_shots.txt"

# make install PREFIX=... as a user without root, into a folder of its own.
mkdir "$scratch/prefix"
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$scratch/prefix"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    # cmake --install writes its manifest into the build folder, which a
    # user installing their own build owns.
    manifest="$build/install_manifest.txt"
    rm -f "$manifest" && touch "$manifest" && chown nobody:nogroup "$manifest"
fi
$as_user env HOME="$scratch/prefix" cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
    fail "make install PREFIX=$scratch/prefix failed as $($as_user id -un): $(cat "$scratch/install.log")"
outside=$(grep '^-- Installing: ' "$scratch/install.log" | grep -v "^-- Installing: $scratch/prefix/" || true)
[ -z "$outside" ] || fail "make install wrote outside its prefix: $outside"
check_programs "$scratch/prefix"
echo "check_install: make install into a scratch prefix as $($as_user id -un): ok"

# make deb, unpacked without installing it.
(cd "$build" && rm -f shotscene_*.deb && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
set -- "$build"/shotscene_*.deb
[ -f "$1" ] || fail "cpack wrote no shotscene_*.deb"
deb=$1
depends=$(dpkg-deb -f "$deb" Depends)
for library in libopencv-core libavformat libavcodec libswscale libavutil libc6 libstdc++6; do
    echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
local=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./usr/local' || true)
[ -z "$outside$local" ] || fail "the package installs outside /usr or into /usr/local: $outside$local"
dpkg-deb -x "$deb" "$scratch/root"
check_programs "$scratch/root/usr"
# apt accepts the file and can resolve every dependency on this machine.
if command -v apt-get >/dev/null 2>&1; then
    apt-get install --simulate -qq "$deb" >/dev/null 2>"$scratch/apt.err" ||
        fail "apt-get would not install $deb: $(cat "$scratch/apt.err")"
fi
echo "check_install: $(basename "$deb") unpacked (Depends: $depends): ok"
