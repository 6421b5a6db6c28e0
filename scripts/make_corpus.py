#!/usr/bin/env python3
"""Builds the scripted test corpus: edited videos with exact ground truth,
cut from the development footage with ffmpeg.

usage: make_corpus.py [--truth-only] OUT_DIR [MEDIA_DIR]

Writes OUT_DIR/tune/NAME.mp4, OUT_DIR/heldout/... and OUT_DIR/fresh/...
(the class videos drawn with another seed), the wide draws (wide-tune,
wide-heldout, wide-heldout2), a third held-out draw of sources and views
of its own (wide-heldout3) and a fourth of generated sources no earlier
draw uses (wide-heldout4, in several containers: NAME.webm, .mkv, .avi,
.mov), with NAME.json beside each video (the
ground-truth format of the README). The design is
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
import hashlib
import json
import math
import os
import random
import subprocess
import sys

# CORPUS_SEED draws a fresh corpus of the same design: cases no one tuned
# on, whose ground truth is not committed.
SEED = int(os.environ.get("CORPUS_SEED", "17"))
# The class videos drawn once more with this seed, into fresh/: a held-out
# set no one had looked at when the extended method's second round was
# measured on it.
FRESH_SEED = 2026
VIDEOS = 16

TRANSITIONS = (
    "fade wipeleft wiperight wipeup wipedown slideleft slideright slideup slidedown "
    "circlecrop rectcrop distance fadeblack fadewhite radial smoothleft smoothright "
    "smoothup smoothdown circleopen circleclose vertopen vertclose horzopen horzclose "
    "dissolve pixelize diagtl diagtr diagbl diagbr hlslice hrslice vuslice vdslice hblur "
    "fadegrays wipetl wipetr wipebl wipebr squeezeh squeezev zoomin fadefast fadeslow"
).split()
# Transitions through a plain field: scored as their own class.
DIPS = ("fadeblack", "fadewhite")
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
            boundaries.append({"type": "cut", "class": "cut", "frame": length})
            offsets.append(length)
            segments.append([length + 1, length + p.length, p])
            length += p.length
        else:
            _, kind, L = join
            o = length - L
            chains.append("[%s][p%d]xfade=transition=%s:duration=%s:offset=%s[%s]"
                          % (cur, j + 1, kind, fmt(L / rate), fmt(o / rate), nxt))
            boundaries.append({"type": "gradual", "class": "dip" if kind in DIPS else "gradual",
                               "start": o + 2, "end": o + L - 1, "effect": kind})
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
            events.append({"type": kind, "class": kind, "strength": strength,
                           "first": off + at, "last": off + at + frames + 1})
        if p.motion:
            # The camera moves over the whole clean part of the piece.
            events.append({"type": p.motion, "class": "camera", "first": seg[0] + 3,
                           "last": seg[1] - 3})
    events.sort(key=lambda e: e["first"])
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
    write_and_build(folder, name, truth, inputs, chains, cur, codec, length, build)


def write_and_build(folder, name, truth, inputs, chains, cur, codec, length, build, enc=None,
                    ext=".mp4"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1)
        f.write("\n")
    if not build:
        return
    video = os.path.join(folder, name + ext)
    enc = enc or (["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "50", "-pix_fmt", "yuv420p"]
                  if codec == "h264" else ["-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"])
    cmd = ["ffmpeg", "-v", "error", "-y"] + inputs + ["-filter_complex", ";".join(chains),
                                                      "-map", "[%s]" % cur, "-an"] + enc + [video]
    subprocess.run(cmd, check=True)
    got = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video],
                         check=True, capture_output=True, text=True).stdout.strip()
    # A single piece of the rotated clip keeps its display matrix, which
    # adds an empty field to the line.
    got = got.split(",")[0]
    if int(got) != length:
        sys.exit("make_corpus: %s has %s frames, the design %d" % (video, got, length))

# ---------------------------------------------------------------------------
# Class videos: the errors a detector makes on real footage, one class of
# case per video, built from the moving pieces of the footage (the raw clips
# too). Each boundary and each negative carries its "class"; the scorer
# reports them per class.

# Clean stretches of moving footage (1-based source frames, no boundary
# inside): hands, people, objects sliding, typing on a screen.
MOVING = {
    "hands1": ("raw/issue-195-aspect-ratio.mp4", 3, 68),
    "jar": ("raw/issue-195-aspect-ratio.mp4", 73, 168),
    "people": ("raw/issue-195-aspect-ratio.mp4", 173, 299),
    "mug": ("raw/issue-195-aspect-ratio.mp4", 304, 419),
    "slide": ("raw/issue-195-aspect-ratio.mp4", 424, 482),
    "hands2": ("raw/issue-195-aspect-ratio.mp4", 487, 626),
    "screen": ("trailer-clip.mp4", 3, 88),
    "typing": ("trailer-clip.mp4", 93, 208),
    "couple": ("trailer-clip.mp4", 213, 240),
    "leaf": ("testvideo.mp4", 31, 180),
    "rock": ("testvideo.mp4", 424, 529),
}
# Takes in which nothing moves but the light.
STATIC = {"jar"}
# Pairs that look alike: the same people or hands in the same room.
SIMILAR = [("hands1", "hands2"), ("screen", "typing"), ("people", "people"),
           ("mug", "slide"), ("hands2", "hands2"), ("typing", "typing")]
COLOURS = ["white", "0xd02020", "0x2040c0", "0x808080", "0xf0e0b0", "black"]
CLASS_VIDEOS = 4  # per class: half of them held out
CLASS_SIZES = [(640, 360), (854, 480), (1280, 720)]


class Clip:
    """A run of output frames from one stretch of a source."""

    def __init__(self, name, first, length, hflip=False):
        self.file, lo, hi = MOVING[name]
        self.name = name
        self.first = max(lo, min(first, hi - length + 1))
        self.length = min(length, hi - self.first + 1)
        self.hflip = hflip
        self.shake = False
        self.effects = []    # filter strings with local frame numbers
        self.overlays = []   # (kind, at, frames)
        self.fade_out = None  # (colour, frames, hold)
        self.fade_in = None   # (colour, frames)


def pick(rng, name, length, hflip=None):
    lo, hi = MOVING[name][1], MOVING[name][2]
    length = min(length, hi - lo + 1)
    first = rng.randint(lo, hi - length + 1)
    return Clip(name, first, length, rng.random() < 0.4 if hflip is None else hflip)


def class_design(cls, k, rng):
    """Clips and the joins between them (("cut",), ("xfade", kind, L) or
    ("dip",)) for video k of class cls, and the class of each join."""
    names = [n for n in MOVING if MOVING[n][0] != "testvideo.mp4"]
    clips, joins = [], []

    def add(clip, join=None):
        if clips:
            joins.append(join or ("cut", "cut"))
        clips.append(clip)

    if cls == "motion":
        # Real motion inside a shot, and objects crossing close to the
        # camera or shadows moving over it; cuts between.
        order = ["slide", "mug", "people", "hands2", "slide", "typing", "jar", "hands1"]
        rng.shuffle(order)
        for j, n in enumerate(order[:6]):
            c = pick(rng, n, 200)
            c.shake = rng.random() < 0.35
            if c.length >= 40 and rng.random() < 0.6:
                kind = rng.choice(["shadow", "crossing", "crossing"])
                frames = rng.randint(8, 14) if kind == "crossing" else rng.randint(14, 30)
                at = rng.randint(8, max(8, c.length - frames - 8))
                c.overlays.append((kind, at, frames))
            add(c)
    elif cls == "flash":
        for j in range(6):
            n = rng.choice(names)
            c = pick(rng, n, 200)
            if c.length >= 30:
                frames = rng.randint(4, 6)
                at = rng.randint(8, c.length - frames - 12)
                peak = rng.choice([0.5, 0.7, 0.9])
                decay = rng.choice([0.55, 0.7])
                c.effects.append((at, frames, peak, decay))
            add(c)
    elif cls == "dip":
        for j in range(6):
            c = pick(rng, rng.choice(names), rng.randint(45, 90))
            if clips:
                colour = rng.choice(COLOURS)
                out_n, in_n = rng.randint(3, 15), rng.randint(3, 15)
                hold = rng.randint(0, 6)
                if rng.random() < 0.3:
                    add(c, ("xfade", rng.choice(["fadewhite", "fadeblack"]), rng.choice([8, 14, 24])))
                    continue
                clips[-1].fade_out = (colour, out_n, hold)
                c.fade_in = (colour, in_n)
                add(c, ("dip",))
            else:
                add(c)
    elif cls == "close":
        # A transition a few frames after another one.
        kinds = ["circleopen", "wipeleft", "slideright", "fade", "dissolve", "wipeup", "slidedown"]
        for j in range(5):
            first = pick(rng, rng.choice(names), rng.randint(40, 70))
            add(first)
            gap = rng.randint(4, 12)
            L1 = rng.choice([0, 8, 12])
            L2 = rng.choice([8, 12, 16])
            mid = pick(rng, rng.choice([n for n in names if n != first.name]), L1 + gap + L2 + 2)
            if mid.length < L1 + gap + L2 + 2:
                mid = pick(rng, "people", L1 + gap + L2 + 2)
            add(mid, ("cut", "close") if L1 == 0 else ("xfade", rng.choice(kinds), L1))
            last = pick(rng, rng.choice([n for n in names if n != mid.name]), rng.randint(40, 70))
            add(last, ("xfade", rng.choice(kinds), L2))
    elif cls == "similar":
        for j in range(6):
            a, b = SIMILAR[(k * 3 + j) % len(SIMILAR)]
            ca = pick(rng, a, rng.randint(30, 60))
            cb = pick(rng, b, rng.randint(30, 60), hflip=not ca.hflip if a == b else None)
            add(ca)
            add(cb, ("cut", "similar"))
    elif cls == "jump":
        # One take with 10 to 50 frames left out, again and again.
        for j in range(5):
            n = rng.choice(["people", "mug", "hands2", "typing", "jar"])
            lo, hi = MOVING[n][1], MOVING[n][2]
            at = lo + rng.randint(0, 10)
            flip = rng.random() < 0.4
            while True:
                length = rng.randint(20, 35)
                drop = rng.randint(10, 50)
                if at + length - 1 > hi:
                    break
                c = Clip(n, at, length, flip)
                # A jump in a take where nothing moves shows no change at
                # all: whether it is a boundary is a matter of convention.
                same = clips and clips[-1].name == n
                add(c, ("cut", "jump", n in STATIC) if same else None)
                at += length + drop
    return clips, joins


def class_chain(c, k, w, h, rate, rate_text):
    f = ["trim=start_frame=%d:end_frame=%d" % (c.first - 1, c.first - 1 + c.length),
         "settb=AVTB,setpts=N/(%s*TB)" % fmt(rate)]
    if c.shake:
        f.append("crop=w=iw*7/8:h=ih*7/8:x='iw/16+iw/36*sin(n*0.7)+iw/70*sin(n*2.3)'"
                 ":y='ih/16+ih/36*sin(n*1.1)+ih/70*sin(n*2.9)'")
    f.append("scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d" % (w, h, w, h))
    if c.hflip:
        f.append("hflip")
    for at, frames, peak, decay in c.effects:
        # A flash and its afterglow: bright at once, fading over a few frames.
        f.append("eq=brightness='if(between(n\\,%d\\,%d)\\,%s*pow(%s\\,n-%d)\\,0)'"
                 ":saturation='if(between(n\\,%d\\,%d)\\,0.6\\,1)':eval=frame"
                 % (at, at + frames - 1, peak, decay, at, at, at + frames - 1))
    f.append("setsar=1,format=yuv420p")
    if c.overlays:
        # overlay holds back the last frame of its main input: one spare.
        f.append("tpad=stop=1:stop_mode=clone")
    chains = ["[%d:v]%s[q%d]" % (k, ",".join(f), k)]
    cur = "q%d" % k
    for j, (kind, at, frames) in enumerate(c.overlays):
        tag = "o%d_%d" % (k, j)
        if kind == "shadow":
            ow, oh, colour, alpha = w * 2 // 3, h * 3 // 2, "black", 0.55
        else:
            ow, oh, colour, alpha = w // 2, h * 3 // 2, "0x2a2018", 1.0
        pad = 60
        # The object or shadow moves across the picture over `frames`
        # frames, out of focus.
        chains.append("color=c=%s@%s:s=%dx%d:r=%s:d=%s,format=rgba,"
                      "pad=w=%d:h=%d:x=%d:y=%d:color=black@0,gblur=sigma=25[%s]"
                      % (colour, alpha, ow, oh, rate_text, fmt(c.length / rate + 1),
                         ow + 2 * pad, oh + 2 * pad, pad, pad, tag))
        x = "-%d+(n-%d)*%s" % (ow + 2 * pad, at, fmt((w + ow + 2 * pad) / frames))
        chains.append("[%s][%s]overlay=x='%s':y=%d:eof_action=pass:enable='between(n\\,%d\\,%d)'"
                      ",format=yuv420p[%s_]" % (cur, tag, x, -(oh - h) // 2 - pad, at,
                                               at + frames, tag))
        cur = tag + "_"
    tail = ["trim=end_frame=%d" % c.length] if c.overlays else []
    if c.fade_in:
        colour, n_in = c.fade_in
        tail.append("fade=t=in:s=0:n=%d:color=%s" % (n_in, colour))
    if c.fade_out:
        colour, n_out, hold = c.fade_out
        tail.append("fade=t=out:s=%d:n=%d:color=%s" % (c.length - n_out - hold, n_out, colour))
    tail.append("fps=%s,settb=%s,format=yuv420p" % (rate_text, timebase(rate_text)))
    chains.append("[%s]%s[p%d]" % (cur, ",".join(tail), k))
    return chains


def make_class_video(name, cls, k, part, media, out_dir, build, seed=SEED):
    rng = random.Random("%s-%d-%d" % (cls, k, seed))
    w, h = CLASS_SIZES[k % len(CLASS_SIZES)]
    rate_text, rate = RATES[0] if k % 3 != 2 else RATES[1]
    clips, joins = class_design(cls, k, rng)
    inputs, chains = [], []
    for i, c in enumerate(clips):
        inputs += (["-noautorotate"] if "trailer" in c.file else []) + ["-i", os.path.join(media, c.file)]
        chains += class_chain(c, i, w, h, rate, rate_text)
    boundaries, negatives, segments = [], [], []
    cur, length, off = "p0", clips[0].length, 0
    offsets = [0]
    for j, join in enumerate(joins):
        c, prev = clips[j + 1], clips[j]
        nxt = "c%d" % j
        if join[0] == "xfade":
            _, kind, L = join
            o = length - L
            chains.append("[%s][p%d]xfade=transition=%s:duration=%s:offset=%s[%s]"
                          % (cur, j + 1, kind, fmt(L / rate), fmt(o / rate), nxt))
            jcls = "dip" if kind in DIPS else ("close" if cls == "close" else "gradual")
            boundaries.append({"type": "gradual", "class": jcls, "start": o + 2, "end": o + L - 1,
                               "effect": kind})
            offsets.append(o + 1)
            length = o + 1 + c.length
        else:
            chains.append("[%s][p%d]concat=n=2:v=1:a=0,settb=%s[%s]"
                          % (cur, j + 1, timebase(rate_text), nxt))
            if join[0] == "dip":
                colour, n_out, hold = prev.fade_out
                boundaries.append({"type": "gradual", "class": "dip",
                                   "start": length - n_out - hold + 1,
                                   "end": length + c.fade_in[1], "effect": "fade through " + colour})
            else:
                jcls = join[1] if len(join) > 1 else "cut"
                boundaries.append({"type": "cut", "class": jcls, "frame": length})
                if len(join) > 2 and join[2]:
                    boundaries[-1]["uncertain"] = True
                    boundaries[-1]["note"] = "a jump in a take where nothing moves"
            offsets.append(length)
            length += c.length
        cur = nxt
    for c, o in zip(clips, offsets):
        segments.append({"first": o + 1, "last": o + c.length, "source": c.file,
                         "source_frames": [c.first, c.first + c.length - 1], "source_shot": c.name,
                         "hflip": c.hflip, "shake": c.shake})
        if cls == "motion":
            # The whole clean middle of every piece moves: no boundary there.
            negatives.append({"type": "motion", "class": "motion", "first": o + 6,
                              "last": o + c.length - 5})
        for kind, at, frames in c.overlays:
            # From the frame before it: a boundary there ends the shot at it.
            negatives.append({"type": kind, "class": "motion", "first": o + at,
                              "last": o + at + frames + 1})
        for at, frames, peak, decay in c.effects:
            negatives.append({"type": "flash", "class": "flash", "first": o + at,
                              "last": o + at + frames + 2, "peak": peak, "decay": decay})
    truth = {"video": name + ".mp4", "kind": "scripted", "class": cls, "frames": length,
             "fps": rate_text, "width": w, "height": h,
             "encoding": "-c:v libx264 -crf 20 -g 50", "boundaries": boundaries,
             "negatives": negatives, "segments": segments}
    folder = os.path.join(out_dir, part)
    write_and_build(folder, name, truth, inputs, chains, cur, "h264", length, build)


CLASSES = ("motion", "flash", "dip", "close", "similar", "jump")


# Videos added to the tuning half later, where its first two videos of a
# class held too few cases to tune on; they never go into the held-out half.
EXTRA_TUNE = {"jump": 8, "flash": 3, "motion": 2}


def class_cases():
    """(name, class, index, part): within each class the videos are ordered
    by a fixed hash of their name and the second half is held out, decided
    before any tuning. The EXTRA_TUNE videos follow, for tuning only."""
    out = []
    for cls in CLASSES:
        names = ["%s%02d" % (cls, k) for k in range(CLASS_VIDEOS)]
        ranked = sorted(names, key=lambda n: hashlib.sha256(n.encode()).hexdigest())
        for k, n in enumerate(names):
            part = "heldout" if ranked.index(n) >= CLASS_VIDEOS // 2 else "tune"
            out.append((n, cls, k, part))
        for k in range(CLASS_VIDEOS, CLASS_VIDEOS + EXTRA_TUNE.get(cls, 0)):
            out.append(("%s%02d" % (cls, k), cls, k, "tune"))
    return out

# ---------------------------------------------------------------------------
# The wide draw: the classes that rules tuned on one source miss, each video
# built from pieces of at least three source files, every piece flipped,
# cropped, scaled, re-timed and colour-shifted at random.
#
# The split is by source piece, fixed before any tuning: every moving
# stretch's first half of frames goes to wide-tune, its second half to
# wide-heldout; of the photographs two go to each half. No source frame
# appears in both halves.

# name: (file, first, last, kind): "moving" footage, "slow" takes where
# little moves, and "still" photographs (pans are made over them).
WIDE = {
    "hands1": ("raw/issue-195-aspect-ratio.mp4", 3, 68, "moving"),
    "jar": ("raw/issue-195-aspect-ratio.mp4", 73, 168, "slow"),
    "people": ("raw/issue-195-aspect-ratio.mp4", 173, 299, "slow"),
    "mug": ("raw/issue-195-aspect-ratio.mp4", 304, 419, "moving"),
    "slide": ("raw/issue-195-aspect-ratio.mp4", 424, 482, "moving"),
    "hands2": ("raw/issue-195-aspect-ratio.mp4", 487, 626, "moving"),
    "screen": ("trailer-clip.mp4", 3, 88, "slow"),
    "typing": ("trailer-clip.mp4", 93, 208, "moving"),
    "couple": ("trailer-clip.mp4", 213, 240, "slow"),
    "park": ("raw/issue-236-split-copy.mkv", 1, 19, "slow"),
    "boat": ("raw/issue-236-split-copy.mkv", 20, 48, "slow"),
    "leaf": ("testvideo.mp4", 36, 36, "still"),
    "deer": ("testvideo.mp4", 246, 246, "still"),
    "rock": ("testvideo.mp4", 429, 429, "still"),
    "tiles": ("testvideo.mp4", 564, 564, "still"),
}
# Takes in which nothing moves: a jump inside one shows no change.
WIDE_STATIC = {"jar", "screen"}
WIDE_STILLS = {"wide-tune": ("leaf", "tiles"), "wide-heldout": ("deer", "rock"),
               "wide-heldout2": ("leaf", "deer", "rock", "tiles")}
# The second held-out draw, made once the first had been looked into (so
# that it became tuning data): no frame of the footage is left that neither
# half shows, so its pieces are views of it that no tuning video holds:
# played backwards (pans run the other way), upside down, and a window of
# 55-75% of the picture where the tuning draws crop to 80-100%.
WIDE_UNSEEN_VIEW = "wide-heldout2"
WIDE_PARTS = ("wide-tune", "wide-heldout", WIDE_UNSEEN_VIEW)
# oneshot: one take with exposure steps, flashes and motion, no boundary.
WIDE_CLASSES = ("exposure", "quick", "alike", "slowjump", "oneshot")
WIDE_VIDEOS = 4  # per class and half
WIDE_SIZES = [(640, 360), (854, 480), (1280, 720), (960, 540)]


def wide_range(name, part):
    """The source frames of `name` that belong to `part`."""
    f, lo, hi, kind = WIDE[name]
    if kind == "still":
        return (lo, hi) if name in WIDE_STILLS[part] else None
    if part == WIDE_UNSEEN_VIEW:
        return (lo, hi)
    mid = (lo + hi) // 2
    return (lo, mid) if part == "wide-tune" else (mid + 1, hi)


def wide_names(part, kinds):
    return [n for n in WIDE if WIDE[n][3] in kinds and wide_range(n, part)]


class WidePiece:
    """Output frames from one source stretch, transformed."""

    def __init__(self, rng, name, part, length, speed=None, start=None):
        self.name = name
        self.file, _, _, self.kind = WIDE[name]
        lo, hi = wide_range(name, part)
        self.length = length
        self.speed = 1.0 if self.kind == "still" else (speed or rng.choice([0.8, 1.0, 1.0, 1.25, 1.5]))
        used = self.source_frames(length)
        if self.kind != "still" and used > hi - lo + 1:
            # The stretch is short: slow it down until it fills the piece.
            self.speed = max(0.25, (hi - lo - 2) / float(length))
            while self.source_frames(length) > hi - lo + 1:
                length -= 1
            self.length = length
            used = self.source_frames(length)
        self.first = lo if self.kind == "still" else (
            start if start is not None else rng.randint(lo, hi - used + 1))
        self.hflip = rng.random() < 0.5
        # A crop window of 80-100% of the picture somewhere in it.
        self.crop = rng.uniform(0.8, 1.0)
        # The unseen view: backwards, upside down, a tighter window.
        self.unseen = part == WIDE_UNSEEN_VIEW
        if self.unseen:
            self.crop = rng.uniform(0.55, 0.75)
        self.cx, self.cy = rng.random(), rng.random()
        self.hue = rng.uniform(-25, 25)
        self.sat = rng.uniform(0.75, 1.25)
        self.pan = None        # share of the width a frame over a still, or None
        self.offset = 0        # frames of the pan before this piece
        self.shake = False
        self.zoom = 1.0        # a tighter framing of the same source
        self.steps = []        # exposure steps (at, ramp, brightness, contrast, gamma)
        self.flashes = []      # (at, frames, peak, decay): a flash and its afterglow

    def source_frames(self, length):
        return 1 if self.kind == "still" else int(math.ceil(length * self.speed)) + 2

    def chain(self, k, w, h, rate, rate_text):
        f = []
        if self.kind == "still":
            f.append("trim=start_frame=%d:end_frame=%d,loop=loop=%d:size=1:start=0"
                     % (self.first - 1, self.first, self.length + 1))
            f.append("settb=AVTB,setpts=N/(%s*TB)" % fmt(rate))
        else:
            used = self.source_frames(self.length)
            f.append("trim=start_frame=%d:end_frame=%d" % (self.first - 1, self.first - 1 + used))
            if self.unseen:
                f.append("reverse")
            f.append("settb=AVTB,setpts=N/(%s*TB),fps=%s" % (fmt(rate * self.speed), rate_text))
        c = self.crop / self.zoom
        if self.pan:
            # A window of 70% sweeps slowly across the photograph.
            x = "min(iw*0.3\\,(n+%d)*iw*%s)" % (self.offset, fmt(self.pan))
            f.append("crop=w=iw*0.7:h=ih*0.7:x='%s':y=ih*0.15"
                     % (("iw*0.3-" + x) if self.unseen else x))
        elif self.shake:
            f.append("crop=w=iw*%s:h=ih*%s:x='iw*%s*(1+0.6*sin(n*0.8)+0.3*sin(n*2.1))'"
                     ":y='ih*%s*(1+0.6*sin(n*1.2)+0.3*sin(n*2.7))'"
                     % (fmt(c * 0.9), fmt(c * 0.9), fmt((1 - c * 0.9) / 2), fmt((1 - c * 0.9) / 2)))
        else:
            f.append("crop=w=iw*%s:h=ih*%s:x=iw*%s:y=ih*%s"
                     % (fmt(c), fmt(c), fmt((1 - c) * self.cx), fmt((1 - c) * self.cy)))
        f.append("scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d" % (w, h, w, h))
        if self.hflip:
            f.append("hflip")
        if self.unseen:
            f.append("vflip")
        f.append("hue=h=%s:s=%s" % (fmt(self.hue), fmt(self.sat)))
        for at, ramp, b, con, gam in self.steps:
            # An automatic exposure step: it comes over `ramp` frames and stays.
            a = "clip((n-%d+1)/%d\\,0\\,1)" % (at, ramp)
            f.append("eq=brightness='%s*%s':contrast='1+%s*%s':gamma='1+%s*%s':eval=frame"
                     % (fmt(b / 256.0), a, fmt(con), a, fmt(gam), a))
        for at, frames, peak, decay in self.flashes:
            f.append("eq=brightness='if(between(n\\,%d\\,%d)\\,%s*pow(%s\\,n-%d)\\,0)':eval=frame"
                     % (at, at + frames - 1, peak, decay, at))
        f.append("trim=end_frame=%d,setsar=1,fps=%s,settb=%s,format=yuv420p"
                 % (self.length, rate_text, timebase(rate_text)))
        return ["[%d:v]%s[p%d]" % (k, ",".join(f), k)]


def wide_design(cls, part, rng):
    """Pieces and joins (("cut", class), ("xfade", kind, L, class)) of one
    wide video; pieces cycle over the source files so that each video draws
    on three of them or more."""
    files = sorted({WIDE[n][0] for n in WIDE})
    pieces, joins = [], []
    turn = [rng.randrange(len(files))]

    def next_name(kinds, avoid=()):
        for _ in range(len(files)):
            turn[0] = (turn[0] + 1) % len(files)
            names = [n for n in wide_names(part, kinds)
                     if WIDE[n][0] == files[turn[0]] and n not in avoid]
            if names:
                return rng.choice(names)
        return rng.choice([n for n in wide_names(part, kinds) if n not in avoid])

    def add(p, join=("cut", "cut")):
        if pieces:
            joins.append(join)
        pieces.append(p)

    if cls == "exposure":
        # Hand-held and still takes whose exposure steps by +3 ... -10
        # grey levels (some over 2-3 frames), contrast and gamma too.
        for j in range(5):
            n = next_name(("moving", "slow", "still"), [pieces[-1].name] if pieces else [])
            p = WidePiece(rng, n, part, rng.randint(50, 90))
            p.shake = p.kind == "still" or rng.random() < 0.5
            at = rng.randint(8, 18)
            while at < p.length - 12:
                level = rng.choice([3, 2, -3, -5, -7, -10, -4, -8])
                p.steps.append((at, rng.choice([1, 1, 2, 3]), level, rng.choice([0, 0, 0.04, -0.05]),
                                rng.choice([0, 0, 0.06, -0.08])))
                at += rng.randint(10, 25)
            add(p)
    elif cls == "quick":
        # A transition 3-12 frames after a cut or after another one; a cut
        # 3 frames after a cross-fade.
        kinds = ["circleopen", "fade", "dissolve", "slideleft", "wipeup", "circleclose", "fade"]
        add(WidePiece(rng, next_name(("moving", "slow", "still")), part, rng.randint(35, 55)))
        for j in range(4):
            pattern = rng.choice(["cut-x", "x-x", "x-cut"])
            gap = 3 if pattern == "x-cut" and rng.random() < 0.5 else rng.randint(3, 12)
            L1 = 0 if pattern == "cut-x" else rng.choice([4, 6, 8, 12])
            L2 = 0 if pattern == "x-cut" else rng.choice([4, 6, 8, 12, 16])
            mid = WidePiece(rng, next_name(("moving", "slow", "still"), [pieces[-1].name]), part,
                            L1 + gap + L2 + 2)
            add(mid, ("cut", "close") if L1 == 0 else ("xfade", rng.choice(kinds), L1, "close"))
            last = WidePiece(rng, next_name(("moving", "slow", "still"), [mid.name]), part,
                             rng.randint(35, 55))
            add(last, ("cut", "close") if L2 == 0 else ("xfade", rng.choice(kinds), L2, "close"))
    elif cls == "alike":
        # Cuts between alike shots: the same source framed 1.3-1.5 times
        # tighter, or at another moment; the colour kept.
        for j in range(6):
            n = next_name(("moving", "slow", "still"))
            a = WidePiece(rng, n, part, rng.randint(30, 50))
            b = WidePiece(rng, n, part, rng.randint(30, 50))
            b.hue, b.sat, b.hflip, b.crop = a.hue, a.sat, a.hflip, a.crop
            b.zoom = rng.uniform(1.3, 1.5)
            if a.kind == "still":
                b.cx, b.cy = rng.random(), rng.random()
            if rng.random() < 0.5:
                a, b = b, a
            add(a)
            add(b, ("cut", "similar"))
    elif cls == "slowjump":
        # 10-50 source frames left out of a slow pan or a slow take.
        for j in range(3):
            n = next_name(("slow", "still"), [pieces[-1].name] if pieces else [])
            lo, hi = wide_range(n, part)
            if WIDE[n][3] == "still":
                x = 0
                flip, hue = rng.random() < 0.5, rng.uniform(-25, 25)
                group = []
                for s in range(rng.randint(3, 4)):
                    p = WidePiece(rng, n, part, rng.randint(20, 35))
                    p.hflip, p.hue, p.offset = flip, hue, x
                    group.append(p)
                    add(p, ("cut", "jump") if s else ("cut", "cut"))
                    x += p.length + rng.randint(10, 50)
                # As slow as fits the photograph: the window reaches its
                # edge with the last frame.
                for p in group:
                    p.pan = 0.3 / (group[-1].offset + group[-1].length)
            else:
                speed = rng.choice([0.5, 0.7, 1.0]) if hi - lo > 50 else 0.4
                at, group = lo, []
                while True:
                    length = rng.randint(15, 30)
                    drop = max(1, int(rng.randint(10, 50) * min(1.0, (hi - lo) / 120.0)))
                    p = WidePiece(rng, n, part, length, speed, at)
                    if at + p.source_frames(length) - 1 > hi or p.length != length:
                        break
                    if group:
                        p.hflip, p.hue, p.sat, p.crop, p.cx, p.cy = (
                            group[0].hflip, group[0].hue, group[0].sat, group[0].crop,
                            group[0].cx, group[0].cy)
                    group.append(p)
                    at += p.source_frames(length) - 2 + drop
                # Played backwards, the take runs from its last piece.
                for s, p in enumerate(reversed(group) if part == WIDE_UNSEEN_VIEW else group):
                    add(p, ("cut", "jump", n in WIDE_STATIC) if s else ("cut", "cut"))
    elif cls == "oneshot":
        # One take and nothing else: the camera shaken or panning, the
        # exposure stepping, a flash or two with its afterglow.
        n = next_name(("moving", "slow", "still"))
        p = WidePiece(rng, n, part, rng.randint(150, 220))
        if p.kind == "still":
            if rng.random() < 0.5:
                p.pan = 0.3 / p.length
            else:
                p.shake = True
        else:
            p.shake = rng.random() < 0.5
        at, events = rng.randint(8, 16), []
        while at < p.length - 14:
            if rng.random() < 0.3:
                frames = rng.randint(3, 6)
                p.flashes.append((at, frames, rng.choice([0.5, 0.7, 0.9]), rng.choice([0.55, 0.7])))
                at += frames
            else:
                level = rng.choice([3, 2, -3, -5, -7, -10, -4, -8])
                p.steps.append((at, rng.choice([1, 1, 2, 3]), level, rng.choice([0, 0, 0.04, -0.05]),
                                rng.choice([0, 0, 0.06, -0.08])))
            at += rng.randint(12, 25)
        add(p)
    return pieces, joins


def join_pieces(pieces, joins, rate, rate_text, chains, padded=False):
    """Joins the pieces' streams [p0] [p1] ... in order, by cuts, xfade
    transitions and dips (the earlier piece fading out to a colour, the next
    fading in from it); returns the boundaries, the output frame before each
    piece's first frame, the length and the last stream's label.
    Where the earlier stream ends with the mix, xfade may or may not drop
    the mix's last frame (it depends on when it sees that stream end), and
    the encoder repeats a frame for a dropped one. `padded`: every piece
    before an xfade holds eight spare frames past its length (H3Piece.spare),
    so the mix ends by its duration: L - 1 frames mixed, nothing dropped or
    repeated, the next piece's frame n at output frame o + n."""
    boundaries = []
    cur, length = "p0", pieces[0].length
    offsets = [0]
    for j, join in enumerate(joins):
        p = pieces[j + 1]
        nxt = "c%d" % j
        if join[0] == "xfade":
            _, kind, L, jcls = join
            o = length - L
            chains.append("[%s][p%d]xfade=transition=%s:duration=%s:offset=%s[%s]"
                          % (cur, j + 1, kind, fmt(L / rate), fmt(o / rate), nxt))
            boundaries.append({"type": "gradual", "class": jcls, "start": o + 2,
                               "end": o + L if padded else o + L - 1, "effect": kind})
            offsets.append(o if padded else o + 1)
            length = offsets[-1] + p.length
        else:
            chains.append("[%s][p%d]concat=n=2:v=1:a=0,settb=%s[%s]"
                          % (cur, j + 1, timebase(rate_text), nxt))
            if join[0] == "dip":
                colour, n_out, hold = pieces[j].fade_out
                boundaries.append({"type": "gradual", "class": "dip",
                                   "start": length - n_out - hold + 1,
                                   "end": length + p.fade_in[1], "effect": "fade through " + colour})
            else:
                boundaries.append({"type": "cut", "class": join[1], "frame": length})
                if len(join) > 2 and join[2]:
                    boundaries[-1]["uncertain"] = True
                    boundaries[-1]["note"] = "a jump in a take where nothing moves"
            offsets.append(length)
            length += p.length
        cur = nxt
    return boundaries, offsets, length, cur


def make_wide_video(name, cls, k, part, media, out_dir, build):
    rng = random.Random("%s-%s-%d" % (part, cls, k))
    w, h = WIDE_SIZES[k % len(WIDE_SIZES)]
    rate_text, rate = RATES[k % 2]
    pieces, joins = wide_design(cls, part, rng)
    inputs, chains = [], []
    for i, p in enumerate(pieces):
        inputs += (["-noautorotate"] if "trailer" in p.file else []) + ["-i", os.path.join(media, p.file)]
        chains += p.chain(i, w, h, rate, rate_text)
    boundaries, offsets, length, cur = join_pieces(pieces, joins, rate, rate_text, chains)
    negatives, segments = [], []
    for p, o in zip(pieces, offsets):
        segments.append({"first": o + 1, "last": o + p.length, "source": p.file,
                         "source_frames": [p.first, p.first + p.source_frames(p.length) - 1],
                         "source_shot": p.name, "speed": p.speed, "hflip": p.hflip,
                         "crop": round(p.crop, 3), "zoom": round(p.zoom, 3), "hue": round(p.hue, 1),
                         "pan": p.pan, "shake": p.shake})
        if p.unseen:
            segments[-1]["view"] = "backwards, upside down"
        for at, ramp, b, con, gam in p.steps:
            negatives.append({"type": "exposure", "class": "exposure", "first": o + at - 1,
                              "last": o + at + ramp, "brightness": b, "contrast": con,
                              "gamma": gam})
        for at, frames, peak, decay in p.flashes:
            negatives.append({"type": "flash", "class": "flash", "first": o + at,
                              "last": o + at + frames + 2, "peak": peak, "decay": decay})
    if cls == "oneshot":
        # The rest of the take moves: a boundary anywhere in it is false
        # (the steps and flashes above are matched first).
        negatives.append({"type": "motion", "class": "oneshot", "first": 1, "last": length})
    truth = {"video": name + ".mp4", "kind": "scripted", "class": cls, "frames": length,
             "fps": rate_text, "width": w, "height": h,
             "encoding": "-c:v libx264 -crf 20 -g 50", "boundaries": boundaries,
             "negatives": negatives, "segments": segments}
    write_and_build(os.path.join(out_dir, part), name, truth, inputs, chains, cur, "h264", length,
                    build)


def wide_cases():
    return [("%s%02d" % (cls, k), cls, k, part) for part in WIDE_PARTS
            for cls in WIDE_CLASSES for k in range(WIDE_VIDEOS)]


# ---------------------------------------------------------------------------
# The third held-out draw (wide-heldout3), for a round whose tuning data are
# all three wide draws above. Every frame of the footage appears in them, so
# its pieces are sources and views no tuning video holds:
# - generated scenes (ffmpeg's lavfi): a fractal zoom, the game of life, a
#   cellular automaton, moving gradients, scrolling colour bars, a test
#   pattern turning;
# - single frames of the moving footage held as photographs (and the four
#   photographs), panned slowly;
# - the moving footage, every piece turned by 1.5-5 degrees (the tuning
#   draws never turn a picture), most cropped to a 40-55% window, some
#   letterboxed or pillarboxed, with grain, blur or one field line-doubled,
#   played at 0.5 or 2 times (slower where a stretch is short), some
#   backwards;
# - encoded at 24, 30 or 50 frames a second, 480p to 1080p, with H.264 at
#   crf 20 or 35, MPEG-2 or MPEG-4 Part 2.

H3_PART = "wide-heldout3"
# Generated scenes, each with its variants (the same scene with one
# parameter changed: another point of the fractal, another seed, another
# rule). {r} is the frame rate.
H3_SYNTHETIC = {
    "fractal": ["mandelbrot=s=480x270:r={r}:maxiter=200:start_x=%s:start_y=%s" % xy
                for xy in [("-0.743643887", "-0.131825904"), ("-0.7453", "0.1127"),
                           ("-0.16", "1.0405"), ("0.2855", "0.0107")]],
    "life": ["life=s=320x180:r={r}:mold=10:ratio=0.1:seed=%d:death_color=#302010:"
             "life_color=#e0c050" % v for v in (11, 12, 13)],
    "automaton": ["cellauto=s=320x180:r={r}:rule=%d:seed=5" % v for v in (30, 110, 150)],
    "gradients": ["gradients=s=480x270:r={r}:n=4:speed=0.01:seed=%d" % v for v in (3, 4, 6)],
    "bars": ["smptehdbars=s=480x270:r={r},scroll=h=%s" % v for v in ("0.0015", "-0.002")],
    "pattern": ["testsrc2=s=480x270:r={r},rotate=a='%s*n':c=0x203040" % v
                for v in ("0.004", "-0.003")],
}
# Generated scenes that change slowly enough to jump in.
H3_SLOW_SYNTHETIC = ("fractal", "gradients", "bars")
# Frames of the moving footage held as photographs, and the photographs.
H3_STILLS = {
    "people-photo": ("raw/issue-195-aspect-ratio.mp4", 236),
    "hands2-photo": ("raw/issue-195-aspect-ratio.mp4", 560),
    "typing-photo": ("trailer-clip.mp4", 150),
    "boat-photo": ("raw/issue-236-split-copy.mkv", 34),
    "leaf": ("testvideo.mp4", 36),
    "deer": ("testvideo.mp4", 246),
    "rock": ("testvideo.mp4", 429),
    "tiles": ("testvideo.mp4", 564),
}
# The footage's stretches (WIDE, the moving and slow takes, all their frames).
H3_FOOTAGE = [n for n in WIDE if WIDE[n][3] != "still"]
# Families of source: each video draws on three of them or more.
H3_FAMILIES = ("synthetic", "still", "raw/issue-195-aspect-ratio.mp4", "trailer-clip.mp4",
               "raw/issue-236-split-copy.mkv")
H3_CLASSES = ("trans", "quick", "alike", "slowjump", "exposure", "oneshot")
H3_VIDEOS = {"trans": 4, "quick": 3, "alike": 3, "slowjump": 4, "exposure": 3, "oneshot": 4}
H3_SIZES = [(854, 480), (1280, 720), (1920, 1080), (1024, 576)]
H3_RATES = [("24/1", 24.0), ("30/1", 30.0), ("50/1", 50.0)]
# (name, ffmpeg arguments, as the ground truth states them)
H3_ENCODERS = [
    ("-c:v libx264 -crf 20 -g 50", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "50"]),
    ("-c:v libx264 -crf 35 -g 50", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "35", "-g", "50"]),
    ("-c:v mpeg2video -q:v 5 -g 15", ["-c:v", "mpeg2video", "-q:v", "5", "-g", "15"]),
    ("-c:v mpeg4 -q:v 5", ["-c:v", "mpeg4", "-q:v", "5"]),
]
# Transitions, most of kinds the tuning draws' quick class does not use
# (circleopen, dissolve and fade it uses too).
H3_XFADES = ["radial", "smoothleft", "diagtl", "hlslice", "rectcrop", "horzopen", "pixelize",
             "wipedown", "slideup", "fadegrays", "circleopen", "dissolve", "fade", "vertclose"]


def h3_family(name):
    if name in H3_SYNTHETIC:
        return "synthetic"
    return "still" if name in H3_STILLS else WIDE[name][0]


class H3Piece:
    """Output frames from one source of the third held-out draw, seen in a
    view of its own."""

    def __init__(self, rng, name, length, speed=None, start=None, variant=0):
        self.name, self.family, self.length = name, h3_family(name), length
        self.variant = variant
        self.still = self.family == "still"
        if self.family == "synthetic":
            lo, hi = 0, 400
        elif self.still:
            lo = hi = H3_STILLS[name][1]
        else:
            lo, hi = WIDE[name][1], WIDE[name][2]
        self.speed = 1.0 if self.still else (speed or rng.choice([0.5, 1.0, 1.0, 2.0]))
        while self.speed > 0.25 and self.source_frames(length) > hi - lo + 1:
            self.speed /= 2  # the stretch is short: slow it down
        while self.source_frames(self.length) > hi - lo + 1:
            self.length -= 1
        used = self.source_frames(self.length)
        self.first = start if start is not None else rng.randint(lo, hi - used + 1)
        self.reverse = rng.random() < 0.4  # a still: the pan runs the other way
        self.angle = rng.choice([-1, 1]) * rng.uniform(1.5, 5.0)
        self.spin = 0.0  # degrees a frame: the camera turning
        self.window = rng.uniform(0.40, 0.55) if rng.random() < 0.6 else rng.uniform(0.6, 0.75)
        if self.family == "synthetic":
            self.window = rng.uniform(0.6, 0.9)
        self.cx, self.cy = rng.random(), rng.random()
        self.zoom = 1.0
        self.pan = None  # share of the width a frame
        self.offset = 0  # frames of the pan before this piece
        self.shake = False
        self.box = rng.choice([None, None, None, "letter", "pillar"])
        self.grain = rng.choice([0, 0, 8, 16])
        self.blur = rng.choice([0, 0, 0, 1.5, 3])
        self.fields = rng.random() < 0.25
        self.hflip = rng.random() < 0.5
        self.hue, self.sat = rng.uniform(-40, 40), rng.uniform(0.6, 1.4)
        self.steps, self.flashes = [], []
        self.fade_in = self.fade_out = None
        self.spare = 0  # frames past the length, for an xfade to end by its duration

    def source_frames(self, length):
        return 1 if self.still else int(math.ceil(length * self.speed)) + 2

    def inputs(self, media, rate_text, rate):
        if self.family == "synthetic":
            variants = H3_SYNTHETIC[self.name]
            seconds = (self.first + self.source_frames(self.length) + 5) / rate
            graph = variants[self.variant % len(variants)].format(r=rate_text)
            return ["-t", fmt(seconds), "-f", "lavfi", "-i", graph]
        file = H3_STILLS[self.name][0] if self.still else WIDE[self.name][0]
        return (["-noautorotate"] if "trailer" in file else []) + ["-i", os.path.join(media, file)]

    def chain(self, k, w, h, rate, rate_text):
        f = []
        if self.still:
            f.append("trim=start_frame=%d:end_frame=%d,loop=loop=%d:size=1:start=0"
                     % (self.first - 1, self.first, self.length + 1))
            f.append("settb=AVTB,setpts=N/(%s*TB)" % fmt(rate))
        else:
            first = self.first if self.family == "synthetic" else self.first - 1
            f.append("trim=start_frame=%d:end_frame=%d"
                     % (first, first + self.source_frames(self.length)))
            if self.reverse:
                f.append("reverse")
            f.append("settb=AVTB,setpts=N/(%s*TB),fps=%s" % (fmt(rate * self.speed), rate_text))
        f.append("rotate=a='(%s+%s*n)*PI/180':c=black" % (fmt(self.angle), fmt(self.spin)))
        c = self.window / self.zoom
        # The window keeps off the picture's edges, where the turn leaves black.
        room = max(0.0, 0.9 - c)
        x0, y0 = 0.05 + room * self.cx, 0.05 + room * self.cy
        if self.pan:
            # Backwards, the pan runs the other way.
            run = "min(%s\\,(n+%d)*%s)" % (fmt(room), self.offset, fmt(self.pan))
            x = "iw*(0.05+%s%s)" % ((fmt(room) + "-") if self.reverse else "", run)
        elif self.shake:
            x = "iw*(%s+0.02*sin(n*0.8)+0.01*sin(n*2.3))" % fmt(x0)
        else:
            x = "iw*%s" % fmt(x0)
        y = ("ih*(%s+0.02*sin(n*1.1)+0.01*sin(n*2.9))" if self.shake else "ih*%s") % fmt(y0)
        f.append("crop=w=iw*%s:h=ih*%s:x='%s':y='%s'" % (fmt(c), fmt(c), x, y))
        bw, bh = {"letter": (w, h * 3 // 4 // 2 * 2), "pillar": (w * 3 // 4 // 2 * 2, h)}.get(
            self.box, (w, h))
        f.append("scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d" % (bw, bh, bw, bh))
        if self.box:
            f.append("pad=w=%d:h=%d:x=(ow-iw)/2:y=(oh-ih)/2:color=black" % (w, h))
        if self.hflip:
            f.append("hflip")
        f.append("hue=h=%s:s=%s" % (fmt(self.hue), fmt(self.sat)))
        for at, ramp, b, con, gam in self.steps:
            a = "clip((n-%d+1)/%d\\,0\\,1)" % (at, ramp)
            f.append("eq=brightness='%s*%s':contrast='1+%s*%s':gamma='1+%s*%s':eval=frame"
                     % (fmt(b / 256.0), a, fmt(con), a, fmt(gam), a))
        for at, frames, peak, decay in self.flashes:
            f.append("eq=brightness='if(between(n\\,%d\\,%d)\\,%s*pow(%s\\,n-%d)\\,0)':eval=frame"
                     % (at, at + frames - 1, peak, decay, at))
        if self.blur:
            f.append("gblur=sigma=%s" % self.blur)
        if self.grain:
            f.append("noise=alls=%d:allf=t" % self.grain)
        if self.fields:
            # One field of each frame, its lines doubled.
            f.append("field=type=top,scale=%d:%d:flags=neighbor" % (w, h))
        f.append("trim=end_frame=%d" % self.length)
        if self.fade_in:
            f.append("fade=t=in:s=0:n=%d:color=%s" % (self.fade_in[1], self.fade_in[0]))
        if self.fade_out:
            colour, n_out, hold = self.fade_out
            f.append("fade=t=out:s=%d:n=%d:color=%s" % (self.length - n_out - hold, n_out, colour))
        if self.spare:
            f.append("tpad=stop=%d:stop_mode=clone" % self.spare)
        f.append("setsar=1,fps=%s,settb=%s,format=yuv420p" % (rate_text, timebase(rate_text)))
        return ["[%d:v]%s[p%d]" % (k, ",".join(f), k)]

    def segment(self, o):
        return {"first": o + 1, "last": o + self.length,
                "source": ("lavfi " + H3_SYNTHETIC[self.name][self.variant % len(H3_SYNTHETIC[self.name])]
                           .split(":r=")[0]) if self.family == "synthetic"
                else (H3_STILLS[self.name][0] if self.still else WIDE[self.name][0]),
                "source_frames": [self.first, self.first + self.source_frames(self.length) - 1],
                "source_shot": self.name, "variant": self.variant, "speed": self.speed,
                "reverse": self.reverse, "angle": round(self.angle, 2), "spin": self.spin,
                "window": round(self.window, 3), "zoom": round(self.zoom, 3), "pan": self.pan,
                "shake": self.shake, "box": self.box, "grain": self.grain, "blur": self.blur,
                "fields": self.fields, "hflip": self.hflip, "hue": round(self.hue, 1)}


def h3_steps(rng, p, at, gap):
    """Automatic exposure steps every `gap` frames or so from `at`: +3 to
    -10 grey levels, some with a contrast or gamma step, at once or over 2-3
    frames, and staying."""
    while at < p.length - 12:
        p.steps.append((at, rng.choice([1, 1, 2, 3]), rng.choice([3, 2, -3, -5, -7, -10, -4, -8]),
                        rng.choice([0, 0, 0.04, -0.05]), rng.choice([0, 0, 0.06, -0.08])))
        at += rng.randint(*gap)


def h3_design(cls, rng):
    """Pieces and joins (("cut", class), ("xfade", kind, L, class), ("dip",))
    of one video of the third held-out draw; pieces cycle over the families
    of source so that each video draws on three of them or more."""
    pieces, joins = [], []
    turn = [rng.randrange(len(H3_FAMILIES))]

    def next_name(names, avoid=()):
        for _ in range(len(H3_FAMILIES)):
            turn[0] = (turn[0] + 1) % len(H3_FAMILIES)
            fits = [n for n in names if h3_family(n) == H3_FAMILIES[turn[0]] and n not in avoid]
            if fits:
                return rng.choice(fits)
        return rng.choice([n for n in names if n not in avoid])

    def add(p, join=("cut", "cut")):
        if pieces:
            joins.append(join)
        pieces.append(p)

    every = list(H3_SYNTHETIC) + list(H3_STILLS) + H3_FOOTAGE
    if cls == "trans":
        # Cuts, transitions of 5-30 frames, dips through a colour; flashes
        # with their afterglow inside some pieces; the pieces move.
        for j in range(8):
            join = rng.choice(["cut", "cut", "xfade", "xfade", "dip", "dip"]) if j else None
            L = rng.choice([5, 10, 20, 30]) if join == "xfade" else 0
            # Room for this transition, the next one (30 frames at most) and
            # a clean middle.
            need = L + 30 + 20
            while True:
                p = H3Piece(rng, next_name(every, [pieces[-1].name] if pieces else []),
                            need + rng.randint(10, 40))
                if p.length >= need:
                    break
            if p.still:
                p.pan = 0.002
            elif rng.random() < 0.3:
                p.spin = rng.choice([-1, 1]) * 0.08
            if join == "dip":
                colour = rng.choice(["black", "white", "0x204080", "0x808080"])
                pieces[-1].fade_out = (colour, rng.randint(4, 14), rng.randint(0, 5))
                p.fade_in = (colour, rng.randint(4, 14))
                add(p, ("dip",))
            elif join == "xfade":
                kind = rng.choice(H3_XFADES + ["fadeblack", "fadewhite"])
                add(p, ("xfade", kind, L, "dip" if kind in DIPS else "gradual"))
            else:
                add(p)
            if p.length >= 70 and rng.random() < 0.5:
                frames = rng.randint(2, 6)
                p.flashes.append((rng.randint(35, p.length - 35), frames,
                                  rng.choice([0.4, 0.6, 0.8]), rng.choice([0.5, 0.7])))
    elif cls == "quick":
        # A transition 3-12 frames after a cut or another transition, or a
        # cut 3-12 frames (often 3) after a cross-fade.
        add(H3Piece(rng, next_name(every), rng.randint(35, 55)))
        for j in range(4):
            pattern = rng.choice(["cut-x", "x-x", "x-cut"])
            gap = 3 if pattern == "x-cut" and rng.random() < 0.5 else rng.randint(3, 12)
            L1 = 0 if pattern == "cut-x" else rng.choice([4, 6, 8, 12])
            L2 = 0 if pattern == "x-cut" else rng.choice([4, 6, 8, 12, 16])
            mid = H3Piece(rng, next_name(every, [pieces[-1].name]), L1 + gap + L2 + 2, speed=1.0)
            add(mid, ("cut", "close") if L1 == 0 else ("xfade", rng.choice(H3_XFADES), L1, "close"))
            last = H3Piece(rng, next_name(every, [mid.name]), rng.randint(35, 55))
            add(last, ("cut", "close") if L2 == 0 else ("xfade", rng.choice(H3_XFADES), L2, "close"))
    elif cls == "alike":
        # Cuts between alike shots: a generated scene with one parameter
        # changed, or the same take 1.3-1.5 times tighter 20-40 frames
        # later, or a photograph at another place, tighter; the colour kept.
        for j in range(6):
            n = next_name(every)
            a = H3Piece(rng, n, rng.randint(30, 50), speed=1.0)
            if a.family == "synthetic":
                a.variant = rng.randrange(len(H3_SYNTHETIC[n]))
                b = H3Piece(rng, n, rng.randint(30, 50), speed=1.0, start=a.first + a.length,
                            variant=a.variant + 1)
            elif a.still:
                b = H3Piece(rng, n, rng.randint(30, 50))
                b.zoom = rng.uniform(1.3, 1.5)
            else:
                lo, hi = WIDE[n][1], WIDE[n][2]
                start = max(lo, min(a.first + a.source_frames(a.length) + rng.randint(20, 40),
                                    hi - 31))
                b = H3Piece(rng, n, min(rng.randint(30, 50), hi - start - 1), speed=1.0,
                            start=start)
                b.zoom = rng.uniform(1.3, 1.5)
                b.cx, b.cy, b.reverse = a.cx, a.cy, a.reverse
            for attr in ("angle", "window", "box", "grain", "blur", "fields", "hflip", "hue", "sat"):
                setattr(b, attr, getattr(a, attr))
            if rng.random() < 0.5:
                a, b = b, a
            add(a)
            add(b, ("cut", "similar"))
    elif cls == "slowjump":
        # 10-50 frames left out of a slow pan over a photograph, a slow
        # generated scene, or a take played at 0.5 or 1 times (a take in
        # which nothing moves would show no jump at all).
        takes = [n for n in H3_FOOTAGE if n not in WIDE_STATIC]
        for j in range(4):
            n = next_name(list(H3_STILLS) + list(H3_SLOW_SYNTHETIC) + takes,
                          [pieces[-1].name] if pieces else [])
            slow = WIDE.get(n, ("", 0, 0, "slow"))[3] == "slow"
            first = H3Piece(rng, n, 25, speed=rng.choice([0.5, 1.0]) if slow else 0.5)
            first.pan = None
            if first.family == "synthetic":
                lo, hi, step = 0, 400, 1.0
            elif first.still:
                lo, hi, step = first.first, first.first, 1.0
            else:
                lo, hi, step = WIDE[n][1], WIDE[n][2], min(1.0, (WIDE[n][2] - WIDE[n][1]) / 120.0)
            at, x, group = first.first if first.family == "synthetic" else lo, 0, []
            while len(group) < 4:
                length = rng.randint(15, 30)
                drop = max(1, int(rng.randint(10, 50) * step))
                p = H3Piece(rng, n, length, speed=first.speed, start=at)
                if (not p.still and at + p.source_frames(length) - 1 > hi) or p.length != length:
                    break
                for attr in ("angle", "window", "cx", "cy", "box", "grain", "blur", "fields",
                             "hflip", "hue", "sat", "reverse", "variant"):
                    setattr(p, attr, getattr(first, attr))
                p.offset = x
                group.append(p)
                x += length + rng.randint(10, 50)
                at += 0 if p.still else p.source_frames(length) - 2 + drop
            if group and group[0].still:
                for p in group:
                    # As slow as fits the photograph.
                    p.pan = max(0.0, 0.9 - p.window) / (group[-1].offset + group[-1].length)
            for s, p in enumerate(reversed(group) if first.reverse and not first.still else group):
                add(p, ("cut", "jump") if s else ("cut", "cut"))
    elif cls == "exposure":
        # Hand-held and still takes whose exposure steps every 10-25 frames.
        for j in range(5):
            p = H3Piece(rng, next_name(every, [pieces[-1].name] if pieces else []),
                        rng.randint(50, 90))
            p.shake = p.still or rng.random() < 0.5
            h3_steps(rng, p, rng.randint(8, 18), (10, 25))
            add(p)
    elif cls == "oneshot":
        # One take: the camera shaken, panning or turning, the exposure
        # stepping, a flash or two with its afterglow.
        p = H3Piece(rng, next_name(every), rng.randint(150, 220))
        motion = rng.choice(["pan", "shake", "spin"])
        if motion == "pan":
            p.pan = max(0.0, 0.9 - p.window) / p.length
        p.shake = motion == "shake"
        p.spin = rng.choice([-1, 1]) * 0.05 if motion == "spin" else 0.0
        h3_steps(rng, p, rng.randint(8, 16), (12, 25))
        for at in rng.sample(range(20, p.length - 20, 10), 2):
            if not any(abs(at - s[0]) < 6 for s in p.steps):
                p.flashes.append((at, rng.randint(3, 6), rng.choice([0.5, 0.7, 0.9]),
                                  rng.choice([0.55, 0.7])))
        add(p)
    return pieces, joins


def make_h3_video(name, cls, k, media, out_dir, build):
    rng = random.Random("%s-%s-%d" % (H3_PART, cls, k))
    index = H3_CLASSES.index(cls) + k
    w, h = H3_SIZES[index % len(H3_SIZES)]
    rate_text, rate = H3_RATES[index % len(H3_RATES)]
    encoding, enc = H3_ENCODERS[(index + k) % len(H3_ENCODERS)]
    pieces, joins = h3_design(cls, rng)
    for p, join in zip(pieces, joins):
        p.spare = 8 if join[0] == "xfade" else 0
    inputs, chains = [], []
    for i, p in enumerate(pieces):
        inputs += p.inputs(media, rate_text, rate)
        chains += p.chain(i, w, h, rate, rate_text)
    boundaries, offsets, length, cur = join_pieces(pieces, joins, rate, rate_text, chains, True)
    negatives, segments = [], []
    spans = [(b["start"], b["end"]) if b["type"] == "gradual" else (b["frame"], b["frame"] + 1)
             for b in boundaries]
    for p, o in zip(pieces, offsets):
        segments.append(p.segment(o))
        for at, ramp, b, con, gam in p.steps:
            negatives.append({"type": "exposure", "class": "exposure", "first": o + at - 1,
                              "last": o + at + ramp, "brightness": b, "contrast": con,
                              "gamma": gam})
        for at, frames, peak, decay in p.flashes:
            negatives.append({"type": "flash", "class": "flash", "first": o + at,
                              "last": o + at + frames + 2, "peak": peak, "decay": decay})
        if cls == "trans":
            # The clean middle of every piece: no boundary there.
            first = max([o + 1] + [e + 1 for s, e in spans if s <= o + 1 <= e + 1]) + 5
            last = min([o + p.length] + [s - 1 for s, e in spans if s - 1 <= o + p.length <= e + 1]) - 5
            if last > first:
                negatives.append({"type": "motion", "class": "motion", "first": first, "last": last})
    if cls == "oneshot":
        negatives.append({"type": "motion", "class": "oneshot", "first": 1, "last": length})
    truth = {"video": name + ".mp4", "kind": "scripted", "class": cls, "frames": length,
             "fps": rate_text, "width": w, "height": h, "encoding": encoding,
             "boundaries": boundaries, "negatives": negatives, "segments": segments}
    write_and_build(os.path.join(out_dir, H3_PART), name, truth, inputs, chains, cur, None, length,
                    build, enc + ["-pix_fmt", "yuv420p"])


def h3_cases():
    return [("%s%02d" % (cls, k), cls, k) for cls in H3_CLASSES for k in range(H3_VIDEOS[cls])]


# ---------------------------------------------------------------------------
# The fourth held-out draw (wide-heldout4), for a round whose tuning data are
# every draw above, wide-heldout3 included. Its sources are families no
# earlier draw uses, all made with ffmpeg:
# - audio pictures: waveforms, a scrolling spectrogram, a vector scope and a
#   constant-Q spectrum of generated sound;
# - procedural scenes from `geq`: plasma, moving stripes, rings;
# - text: title slides and scrolling credits (drawtext);
# - animated shapes: coloured boxes flying over a plain ground;
# - patterns: the Sierpinski carpet panning, a colour chart;
# - composites of the footage: a 2x2 mosaic and a picture in picture (the
#   composite is a picture no tuning video holds);
# - stylised footage: edges, negative, posterised with its hue turning,
#   ghosted (frames mixed).
# Its views: animation on twos (a picture held 2 frames), phone-style
# vertical frames, anamorphic pixels, 25, 60, 24 and 23.976 frames a second,
# 0.75, 1.5 and 3 times speed, variable frame rate; encoded with VP9 (webm),
# HEVC (mkv), Motion JPEG (avi), ProRes (mov) and FFV1 (mkv).

H4_PART = "wide-heldout4"
H4_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def h4_text(words, size, colour, y):
    return ("drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=%s:x=(w-tw)/2:y=%s"
            % (H4_FONT, words, size, colour, y))


def h4_slide(ground, title, line):
    return ",".join(["color=c=%s:s=640x360:r={r}" % ground,
                     h4_text(title, 48, "white", "h/3"), h4_text(line, 28, "0xc0c0c0", "h/2+20")])


def h4_credits(speed, names):
    roles = ["Directed by", "Camera", "Sound", "Editor", "Music", "Lights", "Costumes", "Make-up",
             "Grip", "Script", "Props", "Stunts"]
    lines = ["color=c=0x101010:s=640x360:r={r}"]
    for k, role in enumerate(roles * 2):
        lines.append(h4_text("%s  %s" % (role, names[k % len(names)]), 26, "white",
                             "'h-t*%d+%d'" % (speed, 50 * k)))
    return ",".join(lines)


def h4_boxes(ground, speed):
    return ("color=c=%s:s=640x360:r={r}[bg];color=c=0xe04030:s=90x90:r={r}[a];"
            "color=c=0x30a0e0:s=60x140:r={r}[b];color=c=0xf0d020:s=50x50:r={r}[c];"
            "[bg][a]overlay=x='270+200*sin(t*%s)':y='135+100*cos(t*%s)'[ab];"
            "[ab][b]overlay=x='290+250*cos(t*%s)':y='110+80*sin(t*%s)'[abc];"
            "[abc][c]overlay=x='295+120*sin(t*%s+1)':y='155+120*sin(t*%s)'"
            % ((ground,) + tuple(fmt(speed * v) for v in (1.1, 0.9, 0.6, 1.4, 0.8, 1.7))))


H4_AUDIO = "aevalsrc='%s':s=48000,"
# Generated scenes: name: (family, "moving" / "slow" / "still", first usable
# source frame, variants: the same scene with one parameter changed). {r}
# is the frame rate.
H4_SCENES = {
    "waves": ("audio", "moving", 0, [
        H4_AUDIO % ("0.5*sin(2*PI*(%d+80*sin(2*PI*0.3*t))*t)|0.5*sin(2*PI*(%d+60*sin(2*PI*0.17*t))*t)"
                    % fq) + "showwaves=s=640x360:mode=cline:rate={r}:split_channels=1:"
        "colors=0x40e0ff|0xffd040" for fq in ((200, 300), (260, 180), (150, 420))]),
    # Tones swept in frequency (the phase integrates the sweep) over a
    # little noise, scrolling by a column or two a frame: {ov} overlaps the
    # 360-sample windows so that they come a little faster than the frames.
    "spectrum": ("audio", "slow", 300, [
        "aevalsrc='0.3*sin(2*PI*%d*t-1600*cos(2*PI*0.25*t))+0.2*sin(2*PI*2000*t-%s*cos(2*PI*%s*t))"
        "+0.1*sin(2*PI*1200*t-750*cos(2*PI*0.4*t))+0.03*random(0)':s=8000,"
        "showspectrum=s=256x180:slide=scroll:color=fire:scale=log:overlap={ov}:fps={r}"
        % (f, fmt(900 / fm), fm)
        for f, fm in ((600, 0.11), (800, 0.07), (500, 0.13))]),
    "scope": ("audio", "slow", 0, [
        H4_AUDIO % ("sin(2*PI*220*t)|sin(2*PI*%s*t)" % v) +
        "avectorscope=s=480x480:rate={r}:draw=line:mode=lissajous_xy:zoom=0.9"
        for v in ("330.25", "440.2", "275.3")]),
    "cqt": ("audio", "moving", 0, [
        H4_AUDIO % ("0.4*sin(2*PI*%d*pow(2\\,floor(mod(t*3\\,24))/12)*t)"
                    "+0.2*sin(2*PI*330*pow(2\\,floor(mod(t*2\\,12))/12)*t)" % v) +
        "showcqt=s=960x540:r={r}:count=3" for v in (110, 147)]),
    "plasma": ("geq", "moving", 0, [
        "nullsrc=s=320x180:r={r},geq=r='128+100*sin(X/17+T*%s)':g='128+100*sin(Y/13+T*0.9)'"
        ":b='128+100*sin((X+Y)/23+T*0.5)'" % v for v in ("1.3", "2.1", "0.7")]),
    "drift": ("geq", "slow", 0, [
        "nullsrc=s=320x180:r={r},geq=r='128+100*sin(X/%d+T*0.12)':g='128+100*sin(Y/19+T*0.08)'"
        ":b='128+100*sin((X-Y)/29+T*0.05)'" % v for v in (21, 27, 33)]),
    "stripes": ("geq", "moving", 0, [
        "nullsrc=s=320x180:r={r},geq=lum='128+90*sin((X*%s+Y*%s)/6-T*3)':cb='128+40*sin(T)'"
        ":cr='128+40*cos(T*0.7)'" % v for v in (("0.8", "0.6"), ("0.6", "-0.8"), ("1", "0"))]),
    "rings": ("geq", "slow", 0, [
        "nullsrc=s=320x180:r={r},geq=lum='128+100*sin(hypot(X-%d\\,Y-90)/5-T*0.8)':cb=100:cr=170"
        % v for v in (160, 120, 200)]),
    "slide": ("text", "still", 0, [
        h4_slide("0x1a2a3a", "Chapter Two", "the harbour at night"),
        h4_slide("0x1a2a3a", "Chapter Three", "the road to the hills"),
        h4_slide("0x3a1a1a", "Intermission", "ten minutes"),
        h4_slide("0x3a1a1a", "The End", "thank you for watching")]),
    "credits": ("text", "slow", 100, [
        h4_credits(40, ["A. Person", "B. Someone", "C. Other", "D. Nobody", "E. Anyone"]),
        h4_credits(30, ["F. Tall", "G. Short", "H. Quick", "I. Slow"])]),
    "boxes": ("shapes", "moving", 0, [h4_boxes("0x203020", 1.0), h4_boxes("0x302020", 1.6)]),
    "float": ("shapes", "slow", 0, [h4_boxes("0x202838", 0.15), h4_boxes("0x282028", 0.1)]),
    "carpet": ("pattern", "moving", 0, [
        "sierpinski=s=640x360:r={r}:seed=%d:jump=%d:type=%s,gblur=sigma=1.5" % v
        for v in ((7, 3, "carpet"), (9, 3, "triangle"), (11, 2, "carpet"))]),
    "chart": ("pattern", "still", 0, ["colorchart=r={r}:patch_size=80x80:preset=%s" % v
                                      for v in ("reference", "skintones")]),
}
# Composites and stylised views of the footage's takes (WIDE): name:
# (family, tiles, the filter after them).
H4_FOOTAGE_SCENES = {
    "quad": ("mosaic", 4, "xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0"),
    "pip": ("mosaic", 2, "[t1]pad=w=iw+8:h=ih+8:x=4:y=4:color=white[i];[t0][i]overlay=x=%d:y=%d"),
    "edges": ("styled", 1, "edgedetect=low=0.08:high=0.25,lutrgb=r='val*0.9':g='val*0.8':b=val"),
    "negative": ("styled", 1, "negate"),
    "poster": ("styled", 1, "lutyuv=y='floor(val/40)*40+20':u='floor(val/24)*24+12'"
               ":v='floor(val/24)*24+12',hue=H='t*0.4'"),
    "ghost": ("styled", 1, "tmix=frames=5"),
}
H4_FAMILIES = ("audio", "geq", "text", "shapes", "pattern", "mosaic", "styled")
H4_CLASSES = ("trans", "quick", "alike", "slowjump", "exposure", "oneshot")
H4_VIDEOS = {"trans": 4, "quick": 3, "alike": 4, "slowjump": 4, "exposure": 3, "oneshot": 4}
# (name, ffmpeg arguments, container)
H4_ENCODERS = {
    "vp9": ("-c:v libvpx-vp9 -crf 34 -b:v 0",
            ["-c:v", "libvpx-vp9", "-crf", "34", "-b:v", "0", "-deadline", "good", "-cpu-used", "5",
             "-row-mt", "1", "-g", "60", "-pix_fmt", "yuv420p"], ".webm"),
    "hevc": ("-c:v libx265 -crf 26",
             ["-c:v", "libx265", "-preset", "fast", "-crf", "26", "-x265-params", "log-level=error",
              "-pix_fmt", "yuv420p"], ".mkv"),
    "mjpeg": ("-c:v mjpeg -q:v 5", ["-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"], ".avi"),
    "prores": ("-c:v prores_ks -profile:v 0",
               ["-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"], ".mov"),
    "ffv1": ("-c:v ffv1 -level 3", ["-c:v", "ffv1", "-level", "3", "-pix_fmt", "yuv420p"], ".mkv"),
    "vfr": ("-c:v libx264 -crf 23, variable frame rate",
            ["-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
             "-fps_mode", "passthrough", "-enc_time_base", "1:1000"], ".mkv"),
}
# Every video's output, in the order of h4_cases(): (width, height, pixel
# aspect, frame rate, encoder). Vertical phone frames, anamorphic pixels.
H4_OUTPUTS = [
    (1280, 720, "1", "25/1", "vp9"), (720, 1280, "1", "60/1", "hevc"),
    (720, 576, "64/45", "24/1", "ffv1"), (960, 540, "1", "24000/1001", "vfr"),
    (1080, 1920, "1", "24/1", "prores"), (1440, 1080, "4/3", "25/1", "mjpeg"),
    (960, 540, "1", "60/1", "mjpeg"),
    (1280, 720, "1", "24000/1001", "hevc"), (720, 576, "16/15", "25/1", "vp9"),
    (720, 1280, "1", "24/1", "vfr"), (960, 540, "1", "25/1", "prores"),
    (1440, 1080, "4/3", "24/1", "vp9"), (1280, 720, "1", "60/1", "ffv1"),
    (720, 1280, "1", "25/1", "mjpeg"), (960, 540, "1", "24000/1001", "prores"),
    (1080, 1920, "1", "25/1", "hevc"), (720, 576, "64/45", "24000/1001", "mjpeg"),
    (1280, 720, "1", "24/1", "vfr"),
    (960, 540, "1", "60/1", "vp9"), (720, 1280, "1", "24000/1001", "ffv1"),
    (1440, 1080, "4/3", "25/1", "hevc"), (720, 576, "16/15", "24/1", "prores"),
]


def h4_rate(rate_text):
    num, den = rate_text.split("/")
    return int(num) / float(den)


def h4_family(name):
    return (H4_SCENES.get(name) or H4_FOOTAGE_SCENES[name])[0]


def h4_kind(name):
    return H4_SCENES[name][1] if name in H4_SCENES else "footage"


class H4Piece:
    """Output frames from one source of the fourth held-out draw."""

    def __init__(self, rng, name, length, speed=None, start=None, variant=0, takes=None):
        self.name, self.family, self.kind = name, h4_family(name), h4_kind(name)
        self.length, self.variant = length, variant
        self.still = self.kind == "still"
        self.speed = 1.0 if self.still else (speed or rng.choice([0.75, 1.0, 1.5, 3.0]))
        self.tiles = []  # the footage's takes: [name, first source frame, speed]
        if self.kind == "footage":
            count = H4_FOOTAGE_SCENES[name][1]
            names = takes or rng.sample(H3_FOOTAGE, count)
            for n in names:
                lo, hi = WIDE[n][1], WIDE[n][2]
                s = self.speed
                while s > 0.25 and self.tile_frames(s) > hi - lo + 1:
                    s /= 2  # the take is short: slow it down
                while self.tile_frames(s) > hi - lo + 1:
                    self.length -= 1
                self.tiles.append([n, rng.randint(lo, hi - self.tile_frames(s) + 1), s])
            self.first = 0
        else:
            lo = H4_SCENES[name][2]
            self.first = start if start is not None else rng.randint(lo, lo + 300)
        self.twos = False      # animation on twos: every picture held 2 frames
        self.window = rng.uniform(0.7, 1.0)
        self.cx, self.cy = rng.random(), rng.random()
        self.zoom = 1.0        # a tighter framing of the same source
        self.pan = None        # share of the width a frame
        self.offset = 0        # frames of the pan before this piece
        self.shake = False
        self.push = 0.0        # the camera pushing in: zoom a frame
        self.hflip = rng.random() < 0.5
        self.hue, self.sat = rng.uniform(-30, 30), rng.uniform(0.7, 1.3)
        self.steps, self.flashes = [], []
        self.fade_in = self.fade_out = None
        self.spare = 0

    def pan_room(self, pan_window=0.8):
        """Narrows the window so that a pan has room to run."""
        self.window = min(self.window, pan_window)

    def tile_frames(self, speed):
        # The spare frames past the length are copies of the last (tpad).
        return int(math.ceil(self.length * speed)) + 2

    def source_frames(self, length):
        return 1 if self.still else int(math.ceil(length * self.speed)) + 2

    def graph(self, media, rate_text, rate):
        if self.kind != "footage":
            variants = H4_SCENES[self.name][3]
            return variants[self.variant % len(variants)].format(
                r=rate_text, ov=fmt(min(0.9, 1 - 8000 / rate / 360 + 0.03)))
        _, count, after = H4_FOOTAGE_SCENES[self.name]
        tw, th = (320, 180) if count == 4 else (640, 360)
        tiles = []
        for k, (n, first, s) in enumerate(self.tiles):
            size = (tw, th) if k == 0 or count != 2 else (200, 112)
            tiles.append("movie=%s,trim=start_frame=%d:end_frame=%d,settb=AVTB,setpts=N/(%s*TB),"
                         "fps=%s,scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d,setsar=1[t%d]"
                         % (os.path.join(media, WIDE[n][0]), first - 1,
                            first - 1 + self.tile_frames(s), fmt(rate * s), rate_text,
                            size[0], size[1], size[0], size[1], k))
        if count == 2:
            after = after % (640 - 200 - 8 - 24 if self.variant % 2 == 0 else 24, 24)
        elif count == 1:
            after = "[t0]" + after
        else:
            order = [(k + self.variant) % count for k in range(count)]
            after = "".join("[t%d]" % k for k in order) + after
        return ";".join(tiles) + ";" + after

    def inputs(self, media, rate_text, rate):
        # A composite's takes come at the output's rate already.
        frames = self.length if self.kind == "footage" else self.first + self.source_frames(self.length)
        return ["-t", fmt((frames + 5) / rate), "-f", "lavfi", "-i", self.graph(media, rate_text, rate)]

    def chain(self, k, w, h, sar, rate, rate_text):
        f = []
        if self.still:
            f.append("trim=start_frame=%d:end_frame=%d,loop=loop=%d:size=1:start=0"
                     % (self.first, self.first + 1, self.length + 1))
            f.append("settb=AVTB,setpts=N/(%s*TB)" % fmt(rate))
        elif self.kind == "footage":
            f.append("settb=AVTB,setpts=N/(%s*TB)" % fmt(rate))
        else:
            f.append("trim=start_frame=%d:end_frame=%d"
                     % (self.first, self.first + self.source_frames(self.length)))
            f.append("settb=AVTB,setpts=N/(%s*TB),fps=%s" % (fmt(rate * self.speed), rate_text))
        # Square pixels first: an anamorphic output squeezes the picture.
        f.append("scale=w='trunc(iw*sar/2)*2':h=ih,setsar=1")
        if self.push:
            f.append("zoompan=z='%s+%s*on':x='(iw-iw/zoom)*%s':y='(ih-ih/zoom)*%s':d=1:s=%dx%d:fps=%s"
                     % (fmt(1 / self.window), fmt(self.push), fmt(self.cx), fmt(self.cy),
                        self.out_width(w, sar), h, rate_text))
        else:
            # A shaken window keeps 0.045 of the picture clear of its edges.
            c = min(self.window / self.zoom, 0.9 if self.shake else 1.0)
            room = 1.0 - c
            if self.pan:
                x = "iw*min(%s\\,(n+%d)*%s)" % (fmt(room), self.offset, fmt(self.pan))
            elif self.shake:
                x = "iw*(%s+0.03*sin(n*0.9)+0.012*sin(n*2.2))" % fmt(0.045 + (room - 0.09) * self.cx)
            else:
                x = "iw*%s" % fmt(room * self.cx)
            y = ("ih*(%s+0.03*sin(n*1.2)+0.012*sin(n*3.1))" % fmt(0.045 + (room - 0.09) * self.cy)
                 if self.shake else "ih*%s" % fmt(room * self.cy))
            f.append("crop=w=iw*%s:h=ih*%s:x='%s':y='%s'" % (fmt(c), fmt(c), x, y))
            f.append("scale=%d:%d:force_original_aspect_ratio=increase,crop=%d:%d"
                     % (self.out_width(w, sar), h, self.out_width(w, sar), h))
        f.append("scale=%d:%d,setsar=%s" % (w, h, sar))
        if self.twos:
            f.append("framestep=2,fps=%s" % rate_text)
        if self.hflip:
            f.append("hflip")
        f.append("hue=h=%s:s=%s" % (fmt(self.hue), fmt(self.sat)))
        for at, ramp, b, con, gam in self.steps:
            a = "clip((n-%d+1)/%d\\,0\\,1)" % (at, ramp)
            f.append("eq=brightness='%s*%s':contrast='1+%s*%s':gamma='1+%s*%s':eval=frame"
                     % (fmt(b / 256.0), a, fmt(con), a, fmt(gam), a))
        for at, frames, peak, decay in self.flashes:
            f.append("eq=brightness='if(between(n\\,%d\\,%d)\\,%s*pow(%s\\,n-%d)\\,0)':eval=frame"
                     % (at, at + frames - 1, peak, decay, at))
        f.append("trim=end_frame=%d" % self.length)
        if self.fade_in:
            f.append("fade=t=in:s=0:n=%d:color=%s" % (self.fade_in[1], self.fade_in[0]))
        if self.fade_out:
            colour, n_out, hold = self.fade_out
            f.append("fade=t=out:s=%d:n=%d:color=%s" % (self.length - n_out - hold, n_out, colour))
        if self.spare:
            f.append("tpad=stop=%d:stop_mode=clone" % self.spare)
        f.append("fps=%s,settb=%s,format=yuv420p" % (rate_text, timebase(rate_text)))
        return ["[%d:v]%s[p%d]" % (k, ",".join(f), k)]

    @staticmethod
    def out_width(w, sar):
        num, den = (int(v) for v in (sar.split("/") + ["1"])[:2])
        return int(round(w * num / float(den) / 2)) * 2

    def segment(self, o):
        seg = {"first": o + 1, "last": o + self.length, "family": self.family,
               "source_shot": self.name, "variant": self.variant}
        if self.kind == "footage":
            seg["takes"] = [[WIDE[n][0], first, first + self.tile_frames(s) - 1, s]
                            for n, first, s in self.tiles]
        else:
            seg["source"] = "lavfi " + H4_SCENES[self.name][3][self.variant % len(
                H4_SCENES[self.name][3])].split(":r=")[0].split(":s=48000")[0]
            seg["source_frames"] = [self.first, self.first + self.source_frames(self.length) - 1]
        seg.update({"speed": self.speed, "twos": self.twos, "window": round(self.window, 3),
                    "zoom": round(self.zoom, 3), "pan": self.pan, "shake": self.shake,
                    "push": self.push, "hflip": self.hflip, "hue": round(self.hue, 1)})
        return seg


def h4_design(cls, k, rng, twos_ok):
    """Pieces and joins of one video of the fourth held-out draw; pieces
    cycle over the families so that each video draws on three or more (the
    one-take videos each on another family)."""
    pieces, joins = [], []
    turn = [3 * k - 1 if cls == "oneshot" else rng.randrange(len(H4_FAMILIES))]
    every = list(H4_SCENES) + list(H4_FOOTAGE_SCENES)

    def next_name(names, avoid=()):
        for _ in range(len(H4_FAMILIES)):
            turn[0] = (turn[0] + 1) % len(H4_FAMILIES)
            fits = [n for n in names if h4_family(n) == H4_FAMILIES[turn[0]] and n not in avoid]
            if fits:
                return rng.choice(fits)
        return rng.choice([n for n in names if n not in avoid])

    def piece(name, length, **kw):
        p = H4Piece(rng, name, length, **kw)
        p.twos = twos_ok and p.family in ("geq", "text", "shapes", "pattern") and rng.random() < 0.6
        return p

    def add(p, join=("cut", "cut")):
        if pieces:
            joins.append(join)
        pieces.append(p)

    if cls == "trans":
        # Cuts, transitions of 4-30 frames, dips through a colour; flashes
        # with their afterglow inside some pieces; the pieces move.
        for j in range(9):
            join = rng.choice(["cut", "cut", "xfade", "xfade", "xfade", "dip", "dip"]) if j else None
            L = rng.choice([4, 8, 16, 24, 30]) if join == "xfade" else 0
            need = L + 30 + 20
            while True:
                p = piece(next_name(every, [pieces[-1].name] if pieces else []),
                          need + rng.randint(10, 40))
                if p.length >= need:
                    break
            if p.still:
                p.pan_room()
                p.pan = 0.0015
            if join == "dip":
                colour = rng.choice(["black", "white", "0x603020", "0x406040"])
                pieces[-1].fade_out = (colour, rng.randint(3, 12), rng.randint(0, 4))
                p.fade_in = (colour, rng.randint(3, 12))
                add(p, ("dip",))
            elif join == "xfade":
                kind = rng.choice(H3_XFADES + ["fadeblack", "fadewhite", "wipetr", "squeezeh",
                                               "zoomin", "hrslice", "smoothup", "diagbr"])
                add(p, ("xfade", kind, L, "dip" if kind in DIPS else "gradual"))
            else:
                add(p)
            if p.length >= 70 and rng.random() < 0.6:
                p.flashes.append((rng.randint(35, p.length - 35), rng.randint(2, 6),
                                  rng.choice([0.4, 0.6, 0.8]), rng.choice([0.5, 0.7])))
    elif cls == "quick":
        kinds = H3_XFADES + ["wipetr", "squeezeh", "zoomin", "smoothup", "diagbr"]
        add(piece(next_name(every), rng.randint(35, 55)))
        for j in range(5):
            pattern = rng.choice(["cut-x", "x-x", "x-cut"])
            gap = 3 if pattern == "x-cut" and rng.random() < 0.5 else rng.randint(3, 12)
            L1 = 0 if pattern == "cut-x" else rng.choice([4, 6, 8, 12])
            L2 = 0 if pattern == "x-cut" else rng.choice([4, 6, 8, 12, 16])
            mid = piece(next_name(every, [pieces[-1].name]), L1 + gap + L2 + 2, speed=1.0)
            add(mid, ("cut", "close") if L1 == 0 else ("xfade", rng.choice(kinds), L1, "close"))
            last = piece(next_name(every, [mid.name]), rng.randint(35, 55))
            add(last, ("cut", "close") if L2 == 0 else ("xfade", rng.choice(kinds), L2, "close"))
    elif cls == "alike":
        # Cuts between alike shots: the scene with one parameter changed
        # (another tone, text, seed, speed, tile order), or the same
        # stylised take 1.3-1.5 times tighter 20-40 frames later.
        for j in range(6):
            n = next_name(every)
            a = piece(n, rng.randint(30, 50), speed=1.0)
            if a.kind == "footage":
                takes = [t[0] for t in a.tiles]
                b = H4Piece(rng, n, rng.randint(30, 50), speed=1.0, takes=takes,
                            variant=a.variant + 1)
                for ta, tb in zip(a.tiles, b.tiles):
                    lo, hi = WIDE[ta[0]][1], WIDE[ta[0]][2]
                    tb[1] = max(lo, min(ta[1] + a.tile_frames(ta[2]) + rng.randint(20, 40),
                                        hi - b.tile_frames(tb[2]) + 1))
                if a.family == "styled":
                    b.zoom = rng.uniform(1.3, 1.5)
            else:
                a.variant = rng.randrange(len(H4_SCENES[n][3]))
                b = H4Piece(rng, n, rng.randint(30, 50), speed=1.0,
                            start=a.first + a.source_frames(a.length), variant=a.variant + 1)
                if len(H4_SCENES[n][3]) < 2:
                    b.zoom = rng.uniform(1.3, 1.5)
            for attr in ("window", "cx", "cy", "hflip", "hue", "sat", "twos"):
                setattr(b, attr, getattr(a, attr))
            if a.still:
                a.pan_room()
                b.window = a.window
                a.pan = b.pan = 0.001
            if rng.random() < 0.5:
                a, b = b, a
            add(a)
            add(b, ("cut", "similar"))
    elif cls == "slowjump":
        # 10-50 source frames left out of a slow pan over a still, a slow
        # scene or a slow take (slow ones of the footage only: in a take
        # where nothing moves a jump shows no change).
        slow = [n for n in H4_SCENES if H4_SCENES[n][1] in ("slow", "still")]
        slow += [n for n in H4_FOOTAGE_SCENES if H4_FOOTAGE_SCENES[n][1] == 1]
        # Takes long enough for a few jumps, slowed down: slow motion.
        takes = [n for n in H3_FOOTAGE
                 if WIDE[n][2] - WIDE[n][1] >= 90 and n not in WIDE_STATIC]
        for j in range(4):
            n = next_name(slow, [pieces[-1].name] if pieces else [])
            speed = rng.choice([0.5, 0.75] if n in H4_FOOTAGE_SCENES else [0.5, 0.75, 1.0])
            first = piece(n, 25, speed=speed, takes=rng.sample(takes, H4_FOOTAGE_SCENES[n][1])
                          if n in H4_FOOTAGE_SCENES else None)
            # A take runs from its start, to leave room for a few jumps.
            at = [WIDE[t[0]][1] for t in first.tiles] if first.tiles else first.first
            if first.still:
                first.pan_room()
            x, group = 0, []
            while len(group) < 4:
                length = rng.randint(15, 30)
                p = H4Piece(rng, n, length, speed=speed, start=None if first.tiles else at,
                            takes=[t[0] for t in first.tiles] or None, variant=first.variant)
                if first.tiles:
                    for t, a, t0 in zip(p.tiles, at, first.tiles):
                        t[1], t[2] = a, t0[2]
                    if any(a + p.tile_frames(t[2]) - 1 > WIDE[t[0]][2] for t, a in zip(p.tiles, at)):
                        break
                if p.length != length:
                    break
                for attr in ("window", "cx", "cy", "hflip", "hue", "sat", "twos"):
                    setattr(p, attr, getattr(first, attr))
                p.offset = x
                group.append(p)
                x += length + rng.randint(10, 50)
                if first.tiles:
                    at = [a + p.tile_frames(t[2]) - 2 + rng.randint(10, 50)
                          for t, a in zip(p.tiles, at)]
                elif not p.still:
                    at += p.source_frames(length) - 2 + rng.randint(10, 50)
            if group and group[0].still:
                for p in group:
                    p.pan = (1.0 - p.window) / (group[-1].offset + group[-1].length)
            for s, p in enumerate(group):
                add(p, ("cut", "jump") if s else ("cut", "cut"))
    elif cls == "exposure":
        # Hand-held and still takes whose exposure steps every 10-25 frames.
        for j in range(5):
            p = piece(next_name(every, [pieces[-1].name] if pieces else []), rng.randint(50, 90))
            p.shake = p.still or rng.random() < 0.5
            h3_steps(rng, p, rng.randint(8, 18), (10, 25))
            at = rng.randint(20, p.length - 20)
            if rng.random() < 0.6 and not any(abs(at - s[0]) < 8 for s in p.steps):
                p.flashes.append((at, rng.randint(2, 5), rng.choice([0.4, 0.6, 0.8]),
                                  rng.choice([0.5, 0.7])))
            add(p)
    elif cls == "oneshot":
        # One take: the camera shaken, panning or pushing in, the exposure
        # stepping, a flash or two with its afterglow.
        p = piece(next_name(every), rng.randint(150, 220))
        motion = ("pan", "shake", "push", "pan")[k % 4]
        if motion == "pan":
            p.pan_room()
            p.pan = (1.0 - p.window) / p.length
        p.shake = motion == "shake"
        p.push = 0.003 if motion == "push" else 0.0
        h3_steps(rng, p, rng.randint(8, 16), (12, 25))
        # Flashes between steps, clear of both.
        for i in sorted(rng.sample(range(len(p.steps) - 1), min(3, len(p.steps) - 1))):
            frames = rng.randint(3, 6)
            at = (p.steps[i][0] + p.steps[i][1] + p.steps[i + 1][0] - frames) // 2
            if at - p.steps[i][0] - p.steps[i][1] >= 3 and p.steps[i + 1][0] - at - frames >= 4:
                p.flashes.append((at, frames, rng.choice([0.5, 0.7, 0.9]), rng.choice([0.55, 0.7])))
        add(p)
    return pieces, joins


def make_h4_video(name, cls, k, index, media, out_dir, build):
    rng = random.Random("%s-%s-%d" % (H4_PART, cls, k))
    w, h, sar, rate_text, encoder = H4_OUTPUTS[index]
    rate = h4_rate(rate_text)
    encoding, enc, ext = H4_ENCODERS[encoder]
    pieces, joins = h4_design(cls, k, rng, rate < 25)
    for p, join in zip(pieces, joins):
        p.spare = 8 if join[0] == "xfade" else 0
    inputs, chains = [], []
    for i, p in enumerate(pieces):
        inputs += p.inputs(media, rate_text, rate)
        chains += p.chain(i, w, h, sar, rate, rate_text)
    boundaries, offsets, length, cur = join_pieces(pieces, joins, rate, rate_text, chains, True)
    if encoder == "vfr":
        # A phone's variable frame rate: every fifth frame lasts half as long
        # again, every seventh a quarter; no frame is dropped or added.
        chains.append("[%s]settb=1/1000,setpts='(N+0.5*floor(N/5)+0.25*floor(N/7))/(%s*TB)'[vfr]"
                      % (cur, fmt(rate)))
        cur = "vfr"
    negatives, segments = [], []
    spans = [(b["start"], b["end"]) if b["type"] == "gradual" else (b["frame"], b["frame"] + 1)
             for b in boundaries]
    for p, o in zip(pieces, offsets):
        segments.append(p.segment(o))
        for at, ramp, b, con, gam in p.steps:
            negatives.append({"type": "exposure", "class": "exposure", "first": o + at - 1,
                              "last": o + at + ramp, "brightness": b, "contrast": con,
                              "gamma": gam})
        for at, frames, peak, decay in p.flashes:
            negatives.append({"type": "flash", "class": "flash", "first": o + at,
                              "last": o + at + frames + 2, "peak": peak, "decay": decay})
    if cls in ("trans", "exposure"):
        # The clean middle of every piece moves: no boundary there (the
        # steps and flashes above are matched first).
        for p, o in zip(pieces, offsets):
            first = max([o + 1] + [e + 1 for s, e in spans if s <= o + 1 <= e + 1]) + 5
            last = min([o + p.length] + [s - 1 for s, e in spans
                                          if s - 1 <= o + p.length <= e + 1]) - 5
            if last > first:
                negatives.append({"type": "motion", "class": "motion", "first": first, "last": last})
    if cls == "oneshot":
        negatives.append({"type": "motion", "class": "oneshot", "first": 1, "last": length})
    truth = {"video": name + ext, "kind": "scripted", "class": cls, "frames": length,
             "fps": rate_text, "width": w, "height": h, "sample_aspect": sar,
             "encoding": encoding, "boundaries": boundaries, "negatives": negatives,
             "segments": segments}
    write_and_build(os.path.join(out_dir, H4_PART), name, truth, inputs, chains, cur, None, length,
                    build, enc, ext)


def h4_cases():
    names = [("%s%02d" % (cls, k), cls, k) for cls in H4_CLASSES for k in range(H4_VIDEOS[cls])]
    return [(n, cls, k, i) for i, (n, cls, k) in enumerate(names)]


def main():
    args = [a for a in sys.argv[1:] if a != "--truth-only"]
    build = "--truth-only" not in sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out_dir = args[0]
    media = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                        "shared", "media")
    only = os.environ.get("CORPUS_ONLY")  # a comma-separated list of names, to rebuild a few
    parts = os.environ.get("CORPUS_PARTS")  # a comma-separated list of parts, to build those
    plan = build_plan()
    committed = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
    jobs = [(("corpus%02d" % i), "tune" if i % 2 == 0 else "heldout",
             lambda i=i, part=None: make_video(i, plan[i], media, out_dir, build))
            for i in range(VIDEOS)]
    jobs += [(n, part, lambda n=n, cls=cls, k=k, part=part:
              make_class_video(n, cls, k, part, media, out_dir, build))
             for n, cls, k, part in class_cases()]
    if "CORPUS_SEED" not in os.environ:
        jobs += [(n, "fresh", lambda n=n, cls=cls, k=k:
                  make_class_video(n, cls, k, "fresh", media, out_dir, build, FRESH_SEED))
                 for n, cls, k, part in class_cases() if k < CLASS_VIDEOS]
    jobs += [(n, part, lambda n=n, cls=cls, k=k, part=part:
              make_wide_video(n, cls, k, part, media, out_dir, build))
             for n, cls, k, part in wide_cases()]
    jobs += [(n, H3_PART, lambda n=n, cls=cls, k=k: make_h3_video(n, cls, k, media, out_dir, build))
             for n, cls, k in h3_cases()]
    jobs += [(n, H4_PART, lambda n=n, cls=cls, k=k, i=i: make_h4_video(n, cls, k, i, media, out_dir,
                                                                         build))
             for n, cls, k, i in h4_cases()]
    for name, part, run in jobs:
        if (only and name not in only.split(",")) or (parts and part not in parts.split(",")):
            continue
        run()
        mine = os.path.join(committed, part, name + ".json")
        if (os.path.abspath(out_dir) != os.path.abspath(committed) and os.path.exists(mine)
                and "CORPUS_SEED" not in os.environ):
            with open(mine) as a, open(os.path.join(out_dir, part, name + ".json")) as b:
                if a.read() != b.read():
                    sys.exit("make_corpus: %s.json differs from corpus/%s/%s.json" % (name, part, name))
        print("%s/%s" % (part, name), flush=True)

if __name__ == "__main__":
    main()
