#!/bin/sh
# Throughput benchmark: makes a 720p and a 1080p H.264 video of 4320 frames
# by looping the development footage, then prints for each, measured in the
# same run: frames; the floor, `ffmpeg -f null` decoding the file alone
# (wall and processor seconds); shotscene on all cores: wall time per stage
# and in total, its ratio to the floor, frames per second, processor seconds
# (and per frame) and average cores used, and peak memory; --threads 1 with
# its processor time per frame and against its wall time; --method
# extended; the floor and shotscene pinned to one core and to two
# (taskset -c 0 and 0,1; BENCH_ONE_CORE, BENCH_TWO_CORES choose others), as
# ratios; ffmpeg's own scene detector (scdet, threshold 5) on all cores and
# on two; reading through the tool's own reader alone, each frame converted
# to BGR on the reading thread; and each step of the per-frame work on one
# thread; then, paired in rounds, the floor, shotscene, PySceneDetect
# detect-content and scdet on all cores, on eight (BENCH_EIGHT_CORES) and on
# two, with their medians, ratios, and for one run of the tool the busy
# time of each kind of thread (workers, decoder, reading thread, in-order
# hand-off...) and the cores it kept busy second by second, which show what
# the pass waits for (--method extended beside the default in each round);
# last, one table of
# the throughput targets: each target, what was measured, met or not.
#
# usage: scripts/bench.sh [BUILD_DIR]      (make bench runs it)
# Needs ../shared/media (the development footage) and ffmpeg; taskset
# (util-linux) for the pinned lines, which are left out without it.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
media=${SHOTSCENE_MEDIA:-$root/../shared/media}
# Several minutes of real footage: the clips one after another, repeated,
# cut to this many frames (under three minutes at 25 fps).
frames_made=4320
work=$build/bench-videos-$frames_made
mkdir -p "$work"
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build "$build" -j "$jobs" --target shotscene bench_decode bench_voting bench_frame_costs >/dev/null

if [ ! -f "$media/testvideo.mp4" ]; then
    echo "bench: the development footage ($media) is not here" >&2
    exit 1
fi

# Real footage: the clips one after another, repeated, cut to frames_made.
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
        -frames:v "$frames_made" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$out"
}

make_video bench720 1280 720 4
make_video bench1080 1920 1080 4

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# The targets, one line each (target|measured|verdict), printed as one
# table at the end.
targets=$work/targets
: >"$targets"
target() { # what measured verdict
    printf '%s|%s|%s\n' "$1" "$2" "$3" >>"$targets"
}
at_most() { # value limit: "met" or "not met"
    awk "BEGIN { print ($1 <= $2) ? \"met\" : \"not met\" }"
}
now() { date +%s.%N; }
# The value after "key" in a line of "key value" pairs (ffmpeg -benchmark,
# shotscene --timings).
field() { # text key
    printf '%s\n' "$1" | sed -n "s/.*$2[ =]\([0-9.]*\).*/\1/p" | head -n 1
}

# ffmpeg on the file with its own time accounting: sets run_wall, run_cpu.
ffmpeg_run() { # prefix video [filter]
    prefix=$1
    shift
    out=$($prefix ffmpeg -hide_banner -nostats -benchmark -i "$1" ${2:+-vf "$2"} -f null - 2>&1 |
          grep '^bench: utime' || true)
    run_wall=$(field "$out" rtime)
    run_cpu=$(calc "%.1f" "$(field "$out" utime) + $(field "$out" stime)")
}

# shotscene --timings on the file: sets run_wall, run_line.
shotscene_run() { # prefix video [threads]
    start=$(now)
    run_line=$($1 "$build/shotscene" --timings ${3:+--threads $3} "$2" 2>&1 >/dev/null |
               grep '^timings:' || true)
    run_wall=$(calc "%.2f" "$(now) - $start")
}

cores=$(nproc)
# The pinned rows run on these processors (the floor and the tool alike).
one_core=${BENCH_ONE_CORE:-0}
two_cores=${BENCH_TWO_CORES:-0,1}
per_frame() { calc "%.2f" "1000 * $1 / $frames"; }  # seconds -> ms a frame
for name in bench720 bench1080; do
    video=$work/$name.mp4
    set -- $("$build/bench/bench_decode" "$video")
    frames=$1
    reader=$2
    ffmpeg_run "" "$video"
    floor=$run_wall
    echo "== $name: $frames frames, $cores cores"
    echo "floor, ffmpeg -f null: $floor s ($(calc "%.0f" "$frames / $floor") fps), processor $run_cpu s"

    shotscene_run "" "$video"
    cpu=$(field "$run_line" "cpu")
    # The processor time of the whole pass against the decoder's own.
    per_decoder=$(calc "%.2f" "$cpu / $run_cpu")
    target "$name: processor time <= 3.0 x the decoder's" "$per_decoder x ($cpu s vs $run_cpu s)" \
        "$(at_most "$per_decoder" 3.0)"
    echo "all cores: $run_wall s, ratio $(calc "%.2f" "$run_wall / $floor"), $(calc "%.0f" "$frames / $run_wall") fps," \
         "processor $cpu s ($(per_frame "$cpu") ms a frame, $(calc "%.1f" "$cpu / $run_wall") cores), peak $(calc "%.0f" "$(field "$run_line" "peak memory") / 1024") MB"
    echo "    stages: pass $(field "$run_line" "pass") s, verification $(field "$run_line" "verification") s" \
         "($(printf '%s\n' "$run_line" | sed -n 's/.*(\([0-9]*\) end frames fetched.*/\1/p') end frames fetched), keyframes $(field "$run_line" "keyframes") s," \
         "scenes $(field "$run_line" "scenes") s, total $(field "$run_line" "total") s"

    shotscene_run "" "$video" 1
    cpu=$(field "$run_line" "cpu")
    echo "--threads 1: $run_wall s, ratio $(calc "%.2f" "$run_wall / $floor"), processor $cpu s" \
         "($(per_frame "$cpu") ms a frame, $(calc "%.2f" "$cpu / $run_wall") x its wall time)"

    start=$(now)
    "$build/shotscene" --quiet --method extended "$video" >/dev/null 2>&1 || true
    extended=$(calc "%.2f" "$(now) - $start")
    echo "--method extended: $extended s, ratio $(calc "%.2f" "$extended / $floor")"

    if command -v taskset >/dev/null 2>&1; then
        for pin in "$one_core" "$two_cores"; do
            ffmpeg_run "taskset -c $pin" "$video"
            pinned_floor=$run_wall
            shotscene_run "taskset -c $pin" "$video"
            cpu=$(field "$run_line" "cpu")
            echo "pinned to $pin (taskset): floor $pinned_floor s, shotscene $run_wall s," \
                 "ratio $(calc "%.2f" "$run_wall / $pinned_floor"), processor $cpu s ($(per_frame "$cpu") ms a frame)"
        done
    fi

    ffmpeg_run "" "$video" "scdet=threshold=5"
    echo "ffmpeg scdet (threshold 5), all cores: $run_wall s (ratio $(calc "%.2f" "$run_wall / $floor")), processor $run_cpu s"
    if command -v taskset >/dev/null 2>&1; then
        ffmpeg_run "taskset -c $two_cores" "$video" "scdet=threshold=5"
        echo "ffmpeg scdet (threshold 5), pinned to $two_cores: $run_wall s"
    fi
    echo "the tool's reader alone (BGR on its reading thread): $reader s"
    echo "workers' steps, one thread:"
    "$build/bench/bench_frame_costs" "$video" 200 | tail -n +2
done

# Paired comparison with the peers: in each round, one after another on the
# same processors, the floor (ffmpeg -f null), shotscene, PySceneDetect's
# detect-content and ffmpeg's scdet; medians of the rounds and their ratios
# to the floor's median, on all cores, on eight and on two.
pairs=${BENCH_PAIRS:-3}
eight_cores=${BENCH_EIGHT_CORES:-0-7}
pyscenedetect=${PYSCENEDETECT:-$root/../shared/tools/pyscenedetect}
have_pyscenedetect=no
if [ -d "$pyscenedetect/scenedetect" ] &&
   PYTHONPATH=$pyscenedetect /usr/bin/python3 -c 'import scenedetect' 2>/dev/null; then
    have_pyscenedetect=yes
else
    echo "note: PySceneDetect ($pyscenedetect) is not here or does not import: its column is left out"
fi
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall_of() { # command... : seconds it took
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    calc "%.3f\n" "$(now) - $start"
}
# Processor time of each thread of a run, sampled from /proc while it runs
# (the last sample of each thread is its total but for its final 0.2 s),
# summed by what the thread does (its name: the pass names its threads), and
# how many cores the run kept busy second by second: a second well under
# the cores given, in the pass, is a second the pass waited.
thread_busy() { # prefix video cores
    samples=$work/thread-samples
    : >"$samples"
    $1 "$build/shotscene" --quiet --timings -o "$work/threads/out" "$2" >/dev/null 2>"$work/threads.err" &
    pid=$!
    start=$(now)
    while kill -0 "$pid" 2>/dev/null; do
        # Each line of a thread's stat: "tid (name) state ...", utime and
        # stime the 14th and 15th fields.
        awk -v t="$(calc "%.2f" "$(now) - $start")" '{
                rest = $0; sub(/^[^(]*\(/, "", rest); name = rest; sub(/\).*$/, "", name)
                sub(/^.*\) /, "", rest); split(rest, f, " "); n = split(FILENAME, p, "/")
                print t, p[n - 1], name, f[12] + f[13] }' /proc/"$pid"/task/*/stat >>"$samples" 2>/dev/null || true
        sleep 0.2
    done
    wait "$pid" || true
    wall=$(calc "%.2f" "$(now) - $start")
    ticks=$(getconf CLK_TCK)
    echo "    threads over the run's $wall s, processor s by what they do (workers: least-most each):"
    awk -v t="$ticks" -v pid="$pid" '
        $4 != "" { busy[$2] = $4; name[$2] = ($2 == pid) ? "reading thread" : $3 }
        END {
            for (k in busy) {
                n = name[k]
                if (n == "shotscene") n = "decoder threads and the checks after the pass"
                else if (n == "shotscene-work") n = "workers (describe)"
                else if (n == "shotscene-order") n = "in-order hand-off"
                else if (n == "shotscene-match") n = "comparing threads"
                else if (n == "shotscene-ends") n = "end frames"
                else if (n == "shotscene-cost") n = "timing the first frames, before the pass"
                b = busy[k] / t
                sum[n] += b; count[n]++
                if (!(n in lo) || b < lo[n]) lo[n] = b
                if (b > hi[n]) hi[n] = b
            }
            for (n in sum) printf "      %-48s %2d thread(s) %7.2f s (%.2f-%.2f each)\n", n, count[n], sum[n], lo[n], hi[n]
        }' "$samples" | sort -k1,1
    # Cores busy in each second of the run (processor time of all threads).
    echo "    cores busy, second by second (of $3): $(awk -v t="$ticks" '
        $4 != "" { s = int($1); d = $4 - (($2 in last) ? last[$2] : 0); last[$2] = $4; busy[s] += d; if (s > m) m = s }
        END { for (i = 0; i <= m; i++) printf "%.1f ", busy[i] / t }' "$samples")"
    sed -n 's/.*\(pass [0-9.]* s\).*\(decoder threads [0-9]*, workers [0-9]*, comparing threads [0-9]*\).*/      \1; \2/p' "$work/threads.err"
}
mkdir -p "$work/threads" "$work/peer"
for name in bench720 bench1080; do
    video=$work/$name.mp4
    for pin in all "$eight_cores" "$two_cores"; do
        prefix=""
        where="all $cores cores"
        pin_cores=$cores
        if [ "$pin" != all ]; then
            where="pinned to $pin"
            command -v taskset >/dev/null 2>&1 || continue
            prefix="taskset -c $pin"
            pin_cores=$($prefix nproc)
        fi
        : >"$work/floor.t"; : >"$work/tool.t"; : >"$work/peer.t"; : >"$work/scdet.t"; : >"$work/ext.t"
        i=0
        while [ $i -lt "$pairs" ]; do
            wall_of $prefix ffmpeg -v error -i "$video" -f null - >>"$work/floor.t"
            wall_of $prefix "$build/shotscene" --quiet -o "$work/peer/tool" "$video" >>"$work/tool.t"
            wall_of $prefix "$build/shotscene" --quiet --method extended -o "$work/peer/extended" "$video" >>"$work/ext.t"
            if [ $have_pyscenedetect = yes ]; then
                wall_of $prefix env PYTHONPATH="$pyscenedetect" /usr/bin/python3 -m scenedetect -q -i "$video" \
                    -o "$work/peer" detect-content list-scenes -s >>"$work/peer.t"
            fi
            wall_of $prefix ffmpeg -v error -i "$video" -vf scdet=threshold=5 -f null - >>"$work/scdet.t"
            i=$((i + 1))
        done
        floor=$(median <"$work/floor.t")
        tool=$(median <"$work/tool.t")
        scdet=$(median <"$work/scdet.t")
        extended=$(median <"$work/ext.t")
        ratio=$(calc "%.2f" "$tool / $floor")
        extended_ratio=$(calc "%.2f" "$extended / $tool")
        line="== $name, $where, medians of $pairs rounds: floor $floor s; shotscene $tool s ($ratio x)"
        line="$line, --method extended $extended s ($extended_ratio x the default)"
        peer=""
        if [ $have_pyscenedetect = yes ]; then
            peer=$(median <"$work/peer.t")
            line="$line; PySceneDetect detect-content $peer s ($(calc "%.2f" "$peer / $floor") x)"
        fi
        echo "$line; scdet $scdet s ($(calc "%.2f" "$scdet / $floor") x)"
        # The issue's limits: on eight cores faster than the peer (at most
        # 2.0 x the floor at 720p, 1.8 x at 1080p); on two, 3.0 x at 720p;
        # the extended method within 1.1 x the default everywhere.
        if [ "$pin" = "$eight_cores" ]; then
            limit=2.0
            [ "$name" = bench1080 ] && limit=1.8
            target "$name, $where: shotscene <= $limit x the floor" "$ratio x ($tool s vs $floor s)" \
                "$(at_most "$ratio" "$limit")"
            if [ -n "$peer" ]; then
                target "$name, $where: shotscene faster than detect-content" "$tool s vs $peer s" \
                    "$(awk "BEGIN { print ($tool < $peer) ? \"met\" : \"not met\" }")"
            else
                target "$name, $where: shotscene faster than detect-content" "PySceneDetect absent" "not measured"
            fi
        fi
        if [ "$pin" = "$two_cores" ] && [ "$name" = bench720 ]; then
            target "$name, $where: shotscene <= 3.0 x the floor" "$ratio x ($tool s vs $floor s)" \
                "$(at_most "$ratio" 3.0)"
        fi
        target "$name, $where: extended <= 1.1 x the default" "$extended_ratio x ($extended s vs $tool s)" \
            "$(at_most "$extended_ratio" 1.1)"
        thread_busy "$prefix" "$video" "$pin_cores"
    done
done

echo "== scene voting"
"$build/bench/bench_voting"

echo "== targets (medians of $pairs paired rounds; a quiet machine is needed for them to mean anything)"
awk -F'|' '{ printf "  %-62s %-32s %s\n", $1, $2, $3 }' "$targets"
