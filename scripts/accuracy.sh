#!/bin/sh
# Accuracy of both detection methods on folders of videos with ground truth
# (NAME.ext beside NAME.json, the format in docs/accuracy.md): runs the tool
# with --method similarity and --method extended on every video and prints
# the scorer's tables, both methods side by side: per video, in total, and
# per class of case (cuts, jump cuts, similar shots, dips, flashes, motion).
#
# usage: scripts/accuracy.sh [BUILD_DIR] [FOLDER...]   (make accuracy runs it)
# Default folders: ../shared/media, and the parts of the scripted corpus
# when it has been built (make corpus): corpus/tune, which the extended
# method was tuned on, corpus/heldout, which it was not, and corpus/fresh,
# a second draw of the class videos no one had looked at before scoring,
# and the wide draws (wide-tune, wide-heldout, wide-heldout2, and
# wide-heldout3 and wide-heldout4, held-out draws of sources and views of
# their own).
# Then the scene corpus (make scene-corpus), both scene groupings with both
# methods (see the end of this script).
# ACCURACY_JOBS runs that many analyses at once (default 4);
# ACCURACY_DETAILS=1 lists what was missed and what was extra.
set -eu
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${1:-build}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
    set -- "${SHOTSCENE_MEDIA:-$root/../shared/media}"
    for half in tune heldout fresh wide-tune wide-heldout wide-heldout2 wide-heldout3 wide-heldout4; do
        [ -d "$build/corpus/$half" ] && set -- "$@" "$build/corpus/$half"
    done
fi
cmake --build "$build" -j "$jobs" --target shotscene shotscene_score >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

for folder in "$@"; do
    if [ ! -d "$folder" ]; then
        echo "accuracy: no folder $folder" >&2
        exit 1
    fi
    name=$(basename "$folder")
    mkdir -p "$work/$name/similarity" "$work/$name/extended"
    : >"$work/jobs"
    for truth in "$folder"/*.json; do
        [ -f "$truth" ] || continue
        stem=$(basename "$truth" .json)
        video=$(find "$folder" -maxdepth 1 -name "$stem.*" ! -name '*.json' | head -n 1)
        if [ -z "$video" ]; then
            echo "accuracy: no video for $truth" >&2
            continue
        fi
        for method in similarity extended; do
            printf '%s\n%s\n' "$method" "$video" >>"$work/jobs"
        done
    done
    # One analysis per pair of lines (method, video), a few at once.
    # A run that fails shows as "no results" in the table.
    tr '\n' '\0' <"$work/jobs" | xargs -0 -n 2 -P "${ACCURACY_JOBS:-4}" sh -c \
        '"$0" --quiet --json --method "$2" -o "$1/$2" "$3" >/dev/null 2>&1 || :' \
        "$build/shotscene" "$work/$name"
    echo "== $folder"
    "$build/shotscene_score" ${ACCURACY_DETAILS:+--details} "$folder" \
        similarity="$work/$name/similarity" extended="$work/$name/extended"
    echo
done

# Scenes: the scene corpus (make scene-corpus builds it into
# $build/scene-corpus), each video with both shot methods and both scene
# groupings, scored by scripts/score_scenes.py. SCENE_DIRS names other
# folders.
scene_dirs=${SCENE_DIRS:-}
if [ -z "$scene_dirs" ]; then
    for half in tune heldout; do
        [ -d "$build/scene-corpus/$half" ] && scene_dirs="$scene_dirs $build/scene-corpus/$half"
    done
fi
for folder in $scene_dirs; do
    name=scenes-$(basename "$folder")
    : >"$work/jobs"
    for truth in "$folder"/*.json; do
        [ -f "$truth" ] || continue
        video="${truth%.json}.mp4"
        [ -f "$video" ] || continue
        for method in similarity extended; do
            for grouping in voting sequential; do
                mkdir -p "$work/$name/$method-$grouping"
                printf '%s\n%s\n%s\n' "$method" "$grouping" "$video" >>"$work/jobs"
            done
        done
    done
    tr '\n' '\0' <"$work/jobs" | xargs -0 -n 3 -P "${ACCURACY_JOBS:-4}" sh -c \
        '"$0" --quiet --json --method "$2" --scene-method "$3" -o "$1/$2-$3" "$4" >/dev/null 2>&1 || :' \
        "$build/shotscene" "$work/$name"
    echo "== scenes: $folder"
    python3 "$root/scripts/score_scenes.py" "$folder" \
        similarity+voting="$work/$name/similarity-voting" \
        similarity+sequential="$work/$name/similarity-sequential" \
        extended+voting="$work/$name/extended-voting" \
        extended+sequential="$work/$name/extended-sequential"
    echo
done
