#!/usr/bin/env python3
"""Builds the scripted test corpus: edited videos with exact ground truth,
cut from the development footage with ffmpeg.

usage: make_corpus.py [--truth-only] OUT_DIR [MEDIA_DIR]

Writes OUT_DIR/tune/NAME.mp4 and OUT_DIR/heldout/... with NAME.json
beside each video (the ground-truth format of the README). The design is
drawn from a fixed seed, so the ground truth is the same on every run; the
committed copies in corpus/ are compared with what this run writes.
--truth-only writes the ground truth without building the videos.

Every xfade transition type appears at three lengths; between them are hard
cuts, shots of 3 to 15 frames, and negatives inside shots: camera flashes of
1 to 3 frames, one-frame glitches, fast pans and hand-held shake over
stills; some pieces are grey or blurred (little texture). Sizes from 640x360
to 1920x1080, H.264 and MPEG-4 Part 2. Even-numbered videos are for tuning,
odd-numbered ones are held out for the final figures.
"""
import json
import os
import random
import subprocess
import sys

SEED = 17
VIDEOS = 16

TRANSITIONS = (
    "fade wipeleft wiperight wipeup wipedown slideleft slideright slideup slidedown "
    "circlecrop rectcrop distance fadeblack fadewhite radial smoothleft smoothright "
    "smoothup smoothdown circleopen circleclose vertopen vertclose horzopen horzclose "
    "dissolve pixelize diagtl diagtr diagbl diagbr hlslice hrslice vuslice vdslice hblur "
    "fadegrays wipetl wipetr wipebl wipebr squeezeh squeezev zoomin fadefast fadeslow"
).split()
# xfade over L output frames: the first is still the earlier shot, the last
# already the next one, so L - 2 frames are mixed.
LENGTHS = (5, 12, 30)

# Clean stretches of the footage (1-based source frames, no boundary inside).
# "still" pieces are photographs: pans and shake are made from them.
SOURCES = [
    ("testvideo.mp4", "leaf", 31, 180, True),
    ("testvideo.mp4", "deer", 241, 331, True),
    ("testvideo.mp4", "rock", 424, 529, True),
    ("testvideo.mp4", "tiles", 559, 664, True),
    ("trailer-clip.mp4", "screen", 1, 90, False),
    ("trailer-clip.mp4", "typing", 91, 210, False),
    ("trailer-clip.mp4", "couple", 211, 240, False),
    ("raw/issue-195-aspect-ratio.mp4", "a", 86, 155, False),
    ("raw/issue-195-aspect-ratio.mp4", "b", 186, 286, False),
    ("raw/issue-195-aspect-ratio.mp4", "c", 317, 406, False),
    ("raw/issue-195-aspect-ratio.mp4", "d", 500, 613, False),
]
SIZES = [(640, 360), (854, 480), (1280, 720), (1920, 1080)]
RATES = [("25/1", 25.0), ("30000/1001", 30000 / 1001)]


def timebase(rate_text):
    num, den = rate_text.split("/")
    return "%s/%s" % (den, num)


def fmt(x):
    return "%.9f" % x


class Piece:
    def __init__(self, rng, length, avoid):
        while True:
            src = rng.choice(SOURCES)
            if src[1] not in avoid:
                break
        self.file, self.name, first, last, self.still = src
        self.length = length
        if self.still:
            # A photograph holds still: any number of frames from one frame.
            self.first = first + 5
        else:
            length = min(length, last - first + 1)
            self.length = length
            self.first = rng.randint(first, last - length + 1)
        self.hflip = rng.random() < 0.3
        self.grey = rng.random() < 0.12
        self.blur = rng.random() < 0.08
        self.motion = None
        self.events = []

    def geometry(self, w, h, rng):
        if self.motion == "pan":
            # A window of 3/4 of the picture sweeps across it, 2% of the width a frame.
            speed = rng.choice([0.015, 0.025])
            return ("crop=w=iw*3/4:h=ih*3/4:x='min(n*iw*%s\\,iw/4)':y='ih/8',scale=%d:%d"
                    % (speed, w, h))
        if self.motion == "shake":
            return ("crop=w=iw*7/8:h=ih*7/8:x='iw/16+iw/40*sin(n*0.9)':y='ih/16+ih/40*sin(n*1.3)',"
                    "scale=%d:%d" % (w, h))
        return "scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d" % (w, h, w, h)


def design(index):
    rng = random.Random(SEED * 1000 + index)
    w, h = SIZES[index % len(SIZES)]
    rate_text, rate = RATES[(index // 2) % len(RATES)]
    # MPEG-4 Part 2 at 25 frames a second only: at 30000/1001 its encoder
    # drops frames.
    codec = "mpeg4" if index % 4 == 1 or index % 8 == 4 else "h264"
    return rng, w, h, rate_text, rate, codec


def build_plan():
    """The joins of every video: each transition type at each length once,
    shuffled over the videos, with cuts and short shots between."""
    rng = random.Random(SEED)
    work = [(t, L) for t in TRANSITIONS for L in LENGTHS]
    rng.shuffle(work)
    per = [[] for _ in range(VIDEOS)]
    for i, item in enumerate(work):
        per[i % VIDEOS].append(("xfade",) + item)
    for v in range(VIDEOS):
        cuts = rng.randint(3, 5)
        per[v] += [("cut", None, 0)] * cuts
        rng.shuffle(per[v])
    return per


def make_video(index, joins, media, out_dir, build):
    rng, w, h, rate_text, rate, codec = design(index)
    name = "corpus%02d" % index
    part = "tune" if index % 2 == 0 else "heldout"
    ext = ".mp4"
    pieces = []
    # Piece lengths: long enough for the transitions on both sides.
    previous_len = 0
    for j in range(len(joins) + 1):
        before = joins[j - 1] if j > 0 else None
        after = joins[j] if j < len(joins) else None
        need = (before[2] if before else 0) + (after[2] if after else 0)
        short = before is not None and before[0] == "cut" and (after is None or after[0] == "cut") \
            and rng.random() < 0.5
        if short:
            length = rng.randint(3, 15)
        else:
            length = need + rng.randint(25, 60)
        avoid = {pieces[-1].name} if pieces else set()
        p = Piece(rng, length, avoid)
        if p.length < need + (3 if short else 12):
            # The source stretch is too short: take a photograph instead.
            while not p.still:
                p = Piece(rng, length, avoid)
            p.length = length
        if not short and p.still and rng.random() < 0.3:
            p.motion = rng.choice(["pan", "shake"])
        if not short and p.length >= need + 30 and rng.random() < 0.45:
            # A negative well inside the clean part of the piece.
            lo = (before[2] if before else 0) + 10
            hi = p.length - (after[2] if after else 0) - 12
            if hi > lo:
                at = rng.randint(lo, hi)
                kind = rng.choice(["flash", "flash", "glitch"])
                frames = rng.randint(1, 3) if kind == "flash" else 1
                p.events.append((kind, at, frames, rng.choice(["strong", "mild"])))
        pieces.append(p)
        previous_len = p.length

    inputs, chains = [], []
    for k, p in enumerate(pieces):
        inputs += (["-noautorotate"] if "trailer" in p.file else []) + ["-i", os.path.join(media, p.file)]
        f = []
        if p.still:
            f.append("trim=start_frame=%d:end_frame=%d,loop=loop=%d:size=1:start=0"
                     % (p.first - 1, p.first, p.length - 1))
        else:
            f.append("trim=start_frame=%d:end_frame=%d" % (p.first - 1, p.first - 1 + p.length))
        f.append("settb=AVTB,setpts=N/(%s*TB)" % fmt(rate))
        f.append(p.geometry(w, h, rng))
        if p.hflip:
            f.append("hflip")
        if p.grey:
            f.append("hue=s=0")
        if p.blur:
            f.append("gblur=sigma=8")
        for kind, at, frames, strength in p.events:
            span = "between(n\\,%d\\,%d)" % (at, at + frames - 1)
            if kind == "flash":
                b, c = (0.6, 0.5) if strength == "strong" else (0.3, 0.8)
                f.append("eq=brightness=%s:contrast=%s:enable='%s'" % (b, c, span))
            else:
                f.append("negate=enable='%s'" % span if strength == "strong"
                         else "noise=alls=100:allf=u:enable='%s'" % span)
        f.append("setsar=1,fps=%s,settb=%s,format=yuv420p" % (rate_text, timebase(rate_text)))
        chains.append("[%d:v]%s[p%d]" % (k, ",".join(f), k))

    boundaries, segments, events = [], [], []
    cur = "p0"
    length = pieces[0].length
    segments.append([1, length, pieces[0]])
    offsets = [0]
    for j, join in enumerate(joins):
        p = pieces[j + 1]
        nxt = "c%d" % j
        if join[0] == "cut":
            chains.append("[%s][p%d]concat=n=2:v=1:a=0,settb=%s[%s]"
                          % (cur, j + 1, timebase(rate_text), nxt))
            boundaries.append({"type": "cut", "frame": length})
            offsets.append(length)
            segments.append([length + 1, length + p.length, p])
            length += p.length
        else:
            _, kind, L = join
            o = length - L
            chains.append("[%s][p%d]xfade=transition=%s:duration=%s:offset=%s[%s]"
                          % (cur, j + 1, kind, fmt(L / rate), fmt(o / rate), nxt))
            boundaries.append({"type": "gradual", "start": o + 2, "end": o + L - 1, "effect": kind})
            segments[-1][1] = o + L - 1
            # The earlier piece ends at output frame o (from 0, still
            # unmixed); the next piece's frame n is output frame o + 1 + n,
            # mixed up to n = L - 3, clean from n = L - 2.
            offsets.append(o + 1)
            segments.append([o + 2, o + 1 + p.length, p])
            length = o + 1 + p.length
        cur = nxt
    for seg, off, p in zip(segments, offsets, pieces):
        for kind, at, frames, strength in p.events:
            events.append({"type": kind, "strength": strength, "first": off + at + 1,
                           "last": off + at + frames})
    truth = {
        "video": name + ext,
        "kind": "scripted",
        "frames": length,
        "fps": rate_text,
        "width": w,
        "height": h,
        "encoding": "-c:v libx264 -crf 20 -g 50" if codec == "h264" else "-c:v mpeg4 -q:v 3",
        "boundaries": boundaries,
        "negatives": events,
        "segments": [{"first": s[0], "last": s[1], "source": p.file,
                      "source_frames": [p.first, p.first + (0 if p.still else p.length - 1)],
                      "source_shot": p.name, "hflip": p.hflip, "grey": p.grey, "blur": p.blur,
                      "motion": p.motion} for s, p in zip(segments, pieces)],
    }
    folder = os.path.join(out_dir, part)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1)
        f.write("\n")
    if not build:
        return
    video = os.path.join(folder, name + ext)
    enc = (["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "50", "-pix_fmt", "yuv420p"]
           if codec == "h264" else ["-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"])
    cmd = ["ffmpeg", "-v", "error", "-y"] + inputs + ["-filter_complex", ";".join(chains),
                                                      "-map", "[%s]" % cur, "-an"] + enc + [video]
    subprocess.run(cmd, check=True)
    got = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video],
                         check=True, capture_output=True, text=True).stdout.strip()
    if int(got) != length:
        sys.exit("make_corpus: %s has %s frames, the design %d" % (video, got, length))


def main():
    args = [a for a in sys.argv[1:] if a != "--truth-only"]
    build = "--truth-only" not in sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out_dir = args[0]
    media = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                        "shared", "media")
    plan = build_plan()
    committed = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
    for index in range(VIDEOS):
        make_video(index, plan[index], media, out_dir, build)
        part = "tune" if index % 2 == 0 else "heldout"
        name = "corpus%02d.json" % index
        mine = os.path.join(committed, part, name)
        if os.path.abspath(out_dir) != os.path.abspath(committed) and os.path.exists(mine):
            with open(mine) as a, open(os.path.join(out_dir, part, name)) as b:
                if a.read() != b.read():
                    sys.exit("make_corpus: %s differs from corpus/%s/%s" % (name, part, name))
        print("%s/%s" % (part, name[:-5]), flush=True)


if __name__ == "__main__":
    main()
