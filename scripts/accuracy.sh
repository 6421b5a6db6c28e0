#!/bin/sh
# Accuracy of both detection methods on folders of videos with ground truth
# (NAME.ext beside NAME.json, the format in README): runs the tool with
# --method similarity and --method extended on every video and prints the
# scorer's table, both methods side by side.
#
# usage: scripts/accuracy.sh [BUILD_DIR] [FOLDER...]   (make accuracy runs it)
# Default folders: ../shared/media, and the held-out part of the scripted
# corpus when it has been built (scripts/make_corpus.sh).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
    set -- "${SHOTSCENE_MEDIA:-$root/../shared/media}"
    [ -d "$build/corpus/heldout" ] && set -- "$@" "$build/corpus/heldout"
fi
cmake --build "$build" --target shotscene shotscene_score >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

for folder in "$@"; do
    if [ ! -d "$folder" ]; then
        echo "accuracy: no folder $folder" >&2
        exit 1
    fi
    name=$(basename "$folder")
    mkdir -p "$work/$name/similarity" "$work/$name/extended"
    for truth in "$folder"/*.json; do
        [ -f "$truth" ] || continue
        stem=$(basename "$truth" .json)
        video=$(find "$folder" -maxdepth 1 -name "$stem.*" ! -name '*.json' | head -n 1)
        if [ -z "$video" ]; then
            echo "accuracy: no video for $truth" >&2
            continue
        fi
        for method in similarity extended; do
            "$build/shotscene" --quiet --json --method "$method" -o "$work/$name/$method" \
                "$video" >/dev/null
        done
    done
    echo "== $folder"
    "$build/shotscene_score" ${ACCURACY_DETAILS:+--details} "$folder" \
        similarity="$work/$name/similarity" extended="$work/$name/extended"
    echo
done
