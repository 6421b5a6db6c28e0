#!/bin/sh
# Batch throughput: copies every clip of the development footage COPIES times
# (default 4) into a scratch folder, then analyses them all once per way of
# sharing the cores and prints videos per minute for each: one shotscene at a
# time with its own default threads, then shotscene-batch with -j J and
# --threads T for each "J:T" of BATCH_SPLITS (default: from the cores).
# With GNU time (/usr/bin/time) it also prints the processor time per video
# (user + system, all processes): on a machine shared with other work the
# wall time says little, the processor time still tells the splits apart.
#
# usage: scripts/bench_batch.sh [BUILD_DIR] [COPIES]
#        scripts/bench_batch.sh flat [BUILD_DIR] [COUNT]
# The second form measures the batch's own bookkeeping: COUNT (default
# 10000) empty stand-in videos in one folder, analysed by a stand-in for
# shotscene that only writes the four lists; it prints the wall time, the
# processor time of the batch process itself (not of its children) and its
# peak memory, for a first run, a resume with nothing to do, and a resume
# with 1 % of the videos changed. With FLAT_NESTED=1 the videos are spread
# over folders of 1000, as an archive keeps them. With FLAT_RECORDS=1 the
# script writes what a first run leaves (the four lists, as hard links of
# one set, and a record per video) instead of running it, which at a
# million videos takes hours of stand-in processes; the resume and the 1 %
# changed are then measured on them. FLAT_WORK=DIR puts the videos in DIR
# (default BUILD_DIR/bench-flat) and FLAT_BATCH=PROGRAM measures another
# shotscene-batch (a copy of an earlier build, to compare).
#        FLAT_NESTED=1 scripts/bench_batch.sh flat build 100000
#        FLAT_NESTED=1 FLAT_RECORDS=1 scripts/bench_batch.sh flat build 1000000    # the archive-scale line
# (the million line needs about 7 M inodes and 5 GB in BUILD_DIR; it is
# removed at the end)
set -eu
# As many build jobs as processors, or JOBS as make's own targets take it.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ "${1:-}" = flat ]; then
    build=${2:-build}
    count=${3:-10000}
    # FLAT_WORK: where the videos go (a disk with the inodes to spare);
    # FLAT_BATCH: another shotscene-batch to measure (a saved earlier build).
    work=${FLAT_WORK:-$build/bench-flat}
    batch=${FLAT_BATCH:-$build/shotscene-batch}
    [ -n "${FLAT_BATCH:-}" ] || cmake --build "$build" -j "$jobs" --target shotscene-batch >/dev/null
    rm -rf "$work"
    mkdir -p "$work/in"
    cat >"$work/stand-in" <<'SH'
#!/bin/sh
[ "$1" = --version ] && { echo "shotscene stand-in"; exit 0; }
for video; do :; done
[ -e "$video" ] || exit 1
name=${video##*/}
base=${video%/*}/${name%%.*}
# Replaced, as shotscene replaces its files, never written through: the
# first run's lists may be links of one set (FLAT_RECORDS).
rm -f "${base}_shots.txt" "${base}_shots.srt" "${base}_scenes.txt" "${base}_scenes.srt"
printf '1 30 10 15 20\n31 66 40 50 60\n' >"${base}_shots.txt"
: >"${base}_shots.srt"
printf '1 66 10 15 20 0 0' >"${base}_scenes.txt"
: >"${base}_scenes.srt"
SH
    chmod +x "$work/stand-in"
    if [ "${FLAT_NESTED:-0}" = 1 ]; then
        seq -f '%06g' 1 "$count" | awk -v w="$work/in" '{ d = w "/" substr($0, 1, 3); print d "/v" $0 ".mp4" }' >"$work/names"
        cut -c1-$((${#work} + 7)) "$work/names" | uniq | xargs mkdir -p
    else
        seq -f "$work/in/v%06g.mp4" 1 "$count" >"$work/names"
    fi
    xargs touch <"$work/names"
    passes="first again changed"
    if [ "${FLAT_RECORDS:-0}" = 1 ]; then
        passes="again changed"
        python3 - "$work/names" "$("$work/stand-in" --version)" <<'PY'
import json, os, sys
names, tool = sys.argv[1], sys.argv[2]
stamp = 1_700_000_000_000_000_000  # every video's and list's modification time
lists = {"_scenes.srt": b"", "_scenes.txt": b"1 66 10 15 20 0 0", "_shots.srt": b"",
         "_shots.txt": b"1 30 10 15 20\n31 66 40 50 60\n"}
links = 50_000  # to one file, below what a file system allows (ext4: 65000)
one = {}
for n, line in enumerate(open(names)):
    if n % links == 0:
        for suffix, text in lists.items():
            one[suffix] = os.path.join(os.path.dirname(names), "one%d%s" % (n // links, suffix))
            with open(one[suffix], "wb") as f:
                f.write(text)
            os.utime(one[suffix], ns=(stamp, stamp))
    video = line.rstrip("\n")
    os.utime(video, ns=(stamp, stamp))
    base = video[: video.rindex("/") + 1] + video[video.rindex("/") + 1 :].split(".")[0]
    outputs = []
    for suffix in sorted(lists):
        os.link(one[suffix], base + suffix)
        outputs.append({"path": os.path.basename(base) + suffix, "size": len(lists[suffix]), "mtime_ns": stamp})
    record = {"record": 3, "video": {"path": os.path.normpath(os.path.abspath(video)), "size": 0, "mtime_ns": stamp},
              "fingerprint": "0:cbf29ce484222325", "options": [], "tool": tool, "status": "ok",
              "exit_status": 0, "frames": 66, "shots": 2, "scenes": 1, "seconds": 0.01, "message": "",
              "duration": -1.0, "fps": -1.0, "outputs": outputs, "tries": 0, "job": ""}
    with open(base + "_batch.json", "w") as f:
        f.write(json.dumps(record, indent=1) + "\n")
PY
    fi
    # Runs a command and writes "SECONDS KB" into the file named first: its
    # own user and system time (not its children's), read from /proc once
    # it has ended and before it is reaped (sampled while it ran, the last
    # moments were missed, and a short run read 0.0), and its peak memory.
    own_time='
import os, sys
out, argv = sys.argv[1], sys.argv[2:]
pid = os.posix_spawn(argv[0], argv, os.environ)
os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
with open("/proc/%d/stat" % pid) as stat:
    fields = stat.read().rsplit(")", 1)[1].split()  # from field 3, the state
ticks = int(fields[11]) + int(fields[12])  # fields 14 and 15: utime, stime
status, usage = os.wait4(pid, 0)[1:]
with open(out, "w") as f:
    f.write("%.2f %d\n" % (ticks / os.sysconf("SC_CLK_TCK"), usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
'
    for pass in $passes; do
        # 1 % of the videos modified since the run before.
        [ "$pass" = changed ] && awk 'NR % 100 == 0' "$work/names" | xargs touch -d '+1 hour'
        start=$(date +%s.%N)
        python3 -c "$own_time" "$work/usage" \
            "$batch" --quiet --shotscene "$work/stand-in" --batch-dir "$work" "$work/in" 2>"$work/err" || true
        end=$(date +%s.%N)
        read -r own kb <"$work/usage"
        awk -v n="$count" -v p="$pass" -v s="$start" -v e="$end" -v t="$own" -v kb="$kb" \
            'BEGIN { printf "%d stand-in videos, %s run: %.1f s wall, %.1f s processor time of the batch itself, %.0f MB peak\n", n, p, e - s, t, kb / 1024 }'
        tail -n 1 "$work/err"
        ls -l "$work/batch.jsonl" "$work/batch.json" 2>/dev/null | awk '{ printf "  %s %d bytes\n", $NF, $5 }'
    done
    rm -rf "$work"
    exit 0
fi
build=${1:-build}
copies=${2:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
media=${SHOTSCENE_MEDIA:-$root/../shared/media}
work=$build/bench-batch
cores=$(nproc)
splits=${BATCH_SPLITS:-"$cores:1 $((cores / 2)):2 $((cores / 3)):3 $((cores / 5)):5 2:$((cores / 2)) 1:$cores"}
cmake --build "$build" -j "$jobs" --target shotscene shotscene-batch >/dev/null

if [ ! -f "$media/testvideo.mp4" ]; then
    echo "bench_batch: the development footage ($media) is not here" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work/out"
i=1
while [ "$i" -le "$copies" ]; do
    mkdir -p "$work/in/$i"
    find "$media" -maxdepth 2 -type f \( -name '*.mp4' -o -name '*.mkv' \) -exec cp {} "$work/in/$i/" \;
    i=$((i + 1))
done
videos=$(find "$work/in" -type f | wc -l)
now() { date +%s.%N; }
rate() { awk -v n="$videos" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f s, %.1f videos/min", e - s, 60 * n / (e - s) }'; }
cpu=$work/cpu
timed() { # command...: runs it, leaving "user system" seconds in $cpu
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%U %S" -o "$cpu" "$@"
    else
        echo "0 0" >"$cpu"
        "$@"
    fi
}
perVideo() { awk -v n="$videos" '{ s = ($1 + $2) / n; if (s > 0) printf ", %.2f CPU s per video", s }' "$cpu"; }

echo "== $videos videos, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(now)
find "$work/in" -type f | sort >"$work/list"
timed sh -c 'while read -r video; do "$1" --quiet -o "$2" "$video" >/dev/null; done <"$3"' sh \
    "$build/shotscene" "$work/out" "$work/list"
echo "one shotscene at a time (default threads): $(rate "$start" "$(now)")$(perVideo)"
for split in $splits; do
    jobs=${split%:*}
    threads=${split#*:}
    rm -rf "$work/out"
    mkdir -p "$work/out"
    start=$(now)
    timed "$build/shotscene-batch" --quiet --force -j "$jobs" --threads "$threads" -o "$work/out" --mirror "$work/in" 2>/dev/null || true
    echo "shotscene-batch -j $jobs --threads $threads: $(rate "$start" "$(now)")$(perVideo)"
done
echo "== load $(cut -d' ' -f1-3 /proc/loadavg)"
