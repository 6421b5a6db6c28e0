#!/usr/bin/env python3
"""Builds the scene corpus: edits of the development footage whose scenes
are known, joined by hard cuts, with the ground truth beside each video.

usage: make_scene_corpus.py [--truth-only] OUT_DIR [MEDIA_DIR]

Writes OUT_DIR/tune/NAME.mp4 and OUT_DIR/heldout/NAME.mp4 with NAME.json
beside each (the shot ground-truth format of the media README, plus
"scenes": the first and last frame and first and last shot of every scene,
shots counted from 0). corpus/scenes/ holds the ground truth as committed
(make_scene_corpus.py --truth-only corpus/scenes writes it again; the
design is drawn from fixed seeds, so it comes out the same).

A setting is one place of the footage, one piece of it; its set-ups are
framings of it (crops, zooms, mirrorings). The
classes: settings that recur (A B A C), dialogue scenes alternating two
set-ups, scenes of several set-ups, short clips that are one scene, and
cross-cutting between two scenes. The halves were fixed before any tuning,
by source pieces: the held-out videos use pieces that the tuning videos
never show. Videos are built BUILD_JOBS at a time (default 8).
"""
import json
from concurrent.futures import ThreadPoolExecutor
import os
import random
import subprocess
import sys

SEED = 35
W, H = 640, 360
RATE = 25
VIDEOS_PER_CLASS = 4

# name: (file, first, last, still) in 1-based source frames, no cut inside.
PIECES = {
    "leaf": ("testvideo.mp4", 31, 180, True),
    "deer": ("testvideo.mp4", 241, 331, True),
    "rock": ("testvideo.mp4", 424, 529, True),
    "tiles": ("testvideo.mp4", 559, 664, True),
    "screen": ("trailer-clip.mp4", 1, 90, False),
    "typing": ("trailer-clip.mp4", 91, 210, False),
    "couple": ("trailer-clip.mp4", 211, 240, False),
    "hands1": ("raw/issue-195-aspect-ratio.mp4", 3, 68, False),
    "jar": ("raw/issue-195-aspect-ratio.mp4", 73, 168, False),
    "people": ("raw/issue-195-aspect-ratio.mp4", 173, 299, False),
    "mug": ("raw/issue-195-aspect-ratio.mp4", 304, 419, False),
    "slide": ("raw/issue-195-aspect-ratio.mp4", 424, 482, False),
    "hands2": ("raw/issue-195-aspect-ratio.mp4", 487, 626, False),
    "street": ("raw/issue-236-split-copy.mkv", 1, 48, False),
}
# The settings of each half: one place each, the piece of footage filmed
# there; its set-ups are framings of that piece. (Different shots of one
# room, such as the workshop's hands and jar, differ in colour as much as
# different places do, so each is a setting of its own.)
SETTINGS = {
    "tune": {p: [p] for p in ("leaf", "rock", "screen", "typing", "hands1", "jar", "mug")},
    "heldout": {p: [p] for p in ("deer", "tiles", "couple", "people", "slide", "hands2", "street")},
}
CLASSES = ("recur", "dialogue", "setups", "onescene", "crosscut")


def setup(rng, setting, pieces):
    """A framing of the setting: a piece, a crop of the picture's 16:9 part
    at a zoom and place, maybe mirrored."""
    return {
        "setting": setting,
        "piece": rng.choice(pieces),
        "zoom": rng.choice([1.0, 0.8, 0.65]),
        "x": round(rng.uniform(0.0, 1.0), 2),
        "y": round(rng.uniform(0.2, 0.8), 2),
        "hflip": rng.random() < 0.3,
    }


def shot(rng, s, length):
    file, first, last, still = PIECES[s["piece"]]
    if still:
        start = first + 5
    else:
        length = min(length, last - first + 1)
        start = rng.randint(first, last - length + 1)
    return dict(s, start=start, length=length, file=file, still=still)


def scene(rng, setting, pieces, shots, setups=None, alternate=False):
    setups = setups or [setup(rng, setting, pieces) for _ in range(2 if alternate else 3)]
    out = []
    for k in range(shots):
        s = setups[k % len(setups)] if alternate else rng.choice(setups)
        out.append(shot(rng, s, rng.randint(25, 60)))
    return out


def design(cls, half, k):
    rng = random.Random("%d-%s-%s-%d" % (SEED, cls, half, k))
    settings = SETTINGS[half]
    names = sorted(settings)
    scenes = []
    if cls == "recur":
        a, b, c = rng.sample(names, 3)
        order = [a, b, a, c] + ([a] if k % 2 else [])
        for name in order:
            scenes.append(scene(rng, name, settings[name], rng.randint(2, 4)))
    elif cls == "dialogue":
        order = rng.sample(names, 3)
        for i, name in enumerate(order):
            scenes.append(scene(rng, name, settings[name], rng.randint(5, 8), alternate=i != 1))
    elif cls == "setups":
        order = rng.sample(names, 3 + k % 2)
        for name in order:
            setups = [setup(rng, name, settings[name]) for _ in range(rng.randint(3, 4))]
            scenes.append(scene(rng, name, settings[name], len(setups) + 1, setups=setups))
    elif cls == "onescene":
        name = rng.choice(names)
        scenes.append(scene(rng, name, settings[name], rng.randint(3, 6), alternate=k % 2 == 1))
    elif cls == "crosscut":
        a, b = rng.sample(names, 2)
        sa = [setup(rng, a, settings[a]) for _ in range(2)]
        sb = [setup(rng, b, settings[b]) for _ in range(2)]
        for i in range(rng.randint(4, 6)):
            name, s = (a, sa) if i % 2 == 0 else (b, sb)
            scenes.append(scene(rng, name, settings[name], rng.randint(2, 3), setups=s))
    return scenes


def crop_chain(s):
    z = s["zoom"]
    side = "min(iw\\,ih*16/9)*%s" % z
    chain = ("crop=w='%s':h='%s*9/16':x='(iw-ow)*%s':y='(ih-oh)*%s',scale=%d:%d,setsar=1"
             % (side, side, s["x"], s["y"], W, H))
    if s["hflip"]:
        chain += ",hflip"
    return chain


def truth_of(name, scenes):
    frame = 1
    shot_index = 0
    boundaries = []
    spans = []
    segments = []
    for sc in scenes:
        first_frame, first_shot = frame, shot_index
        for s in sc:
            segments.append({"first": frame, "last": frame + s["length"] - 1,
                             "source": s["file"], "piece": s["piece"],
                             "setting": s["setting"],
                             "source_frames": [s["start"], s["start"] + (0 if s["still"] else s["length"] - 1)]})
            frame += s["length"]
            shot_index += 1
            boundaries.append({"type": "cut", "frame": frame - 1})
        spans.append({"first": first_frame, "last": frame - 1, "first_shot": first_shot,
                      "last_shot": shot_index - 1, "setting": sc[0]["setting"]})
    boundaries.pop()
    return {"video": name + ".mp4", "kind": "scenes", "frames": frame - 1,
            "fps": "%d/1" % RATE, "width": W, "height": H,
            "boundaries": boundaries, "scenes": spans, "segments": segments}


def build(path, scenes, media):
    inputs = []
    chains = []
    labels = []
    for i, s in enumerate([s for sc in scenes for s in sc]):
        inputs += ["-i", os.path.join(media, s["file"])]
        if s["still"]:
            pick = ("trim=start_frame=%d:end_frame=%d,loop=loop=%d:size=1:start=0"
                    % (s["start"] - 1, s["start"], s["length"] - 1))
        else:
            pick = "trim=start_frame=%d:end_frame=%d" % (s["start"] - 1, s["start"] - 1 + s["length"])
        chains.append("[%d:v]%s,setpts=N/%d/TB,%s,format=yuv420p[v%d]"
                      % (i, pick, RATE, crop_chain(s), i))
        labels.append("[v%d]" % i)
    chains.append("%sconcat=n=%d:v=1:a=0[out]" % ("".join(labels), len(labels)))
    cmd = (["ffmpeg", "-v", "error", "-y"] + inputs +
           ["-filter_complex", ";".join(chains), "-map", "[out]", "-r", str(RATE),
            "-c:v", "libx264", "-crf", "20", "-g", "50", "-pix_fmt", "yuv420p", path])
    subprocess.run(cmd, check=True)


def main():
    args = sys.argv[1:]
    truth_only = "--truth-only" in args
    args = [a for a in args if a != "--truth-only"]
    if not args:
        sys.exit(__doc__)
    out = args[0]
    media = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                       "shared", "media")
    pending = []
    for half in ("tune", "heldout"):
        os.makedirs(os.path.join(out, half), exist_ok=True)
        for cls in CLASSES:
            for k in range(VIDEOS_PER_CLASS):
                name = "%s%02d" % (cls, k)
                scenes = design(cls, half, k)
                truth = truth_of(name, scenes)
                truth["class"] = cls
                with open(os.path.join(out, half, name + ".json"), "w") as f:
                    json.dump(truth, f, indent=1)
                    f.write("\n")
                pending.append((os.path.join(out, half, name + ".mp4"), scenes))
                print("%s/%s: %d scenes, %d shots" % (half, name, len(truth["scenes"]),
                                                       truth["scenes"][-1]["last_shot"] + 1))
    if not truth_only:
        with ThreadPoolExecutor(int(os.environ.get("BUILD_JOBS", "8"))) as pool:
            for done in pool.map(lambda job: build(job[0], job[1], media), pending):
                pass


if __name__ == "__main__":
    main()
