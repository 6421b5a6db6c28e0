#!/usr/bin/env python3
"""Scores shot lists against the ground truth of the development footage.

usage: score_media.py MEDIA_DIR OUTPUT_DIR
For every NAME.json in MEDIA_DIR, reads OUTPUT_DIR/NAME_shots.txt and prints
found, missed and extra boundaries (a cut is found within 2 frames, a gradual
transition within start - 2 .. end + 2; closest pairs first).
"""
import json
import os
import sys


def score(truth, detected):
    pairs = []
    for ti, b in enumerate(truth):
        for di, d in enumerate(detected):
            if b["type"] == "cut":
                dist = abs(d - b["frame"])
                ok = dist <= 2
            else:
                ok = b["start"] - 2 <= d <= b["end"] + 2
                dist = 0 if b["start"] <= d <= b["end"] else min(abs(d - b["start"]), abs(d - b["end"]))
            if ok:
                pairs.append((dist, ti, di))
    pairs.sort()
    used_t, used_d, matched = set(), set(), {}
    for dist, ti, di in pairs:
        if ti in used_t or di in used_d:
            continue
        used_t.add(ti)
        used_d.add(di)
        matched[ti] = detected[di]
    extra = [d for i, d in enumerate(detected) if i not in used_d]
    return matched, extra


def main():
    media, out = sys.argv[1], sys.argv[2]
    for name in sorted(os.listdir(media)):
        if not name.endswith(".json"):
            continue
        gt = json.load(open(os.path.join(media, name)))
        stem = name[:-5]
        path = os.path.join(out, stem + "_shots.txt")
        if not os.path.exists(path):
            print(f"{stem}: no shot list")
            continue
        lines = [l.split() for l in open(path) if l.strip()]
        detected = [int(l[1]) for l in lines[:-1]]
        truth = gt["boundaries"]
        matched, extra = score(truth, detected)
        found = len(matched)
        rows = []
        for i, b in enumerate(truth):
            where = str(b["frame"]) if b["type"] == "cut" else f'{b["start"]}-{b["end"]}'
            rows.append(f'{b["type"]} {where}: ' + (f"found at {matched[i]}" if i in matched else "MISSED"))
        print(f"{stem}: {found}/{len(truth)} found, {len(truth) - found} missed, {len(extra)} extra {extra}")
        for r in rows:
            print("   ", r)


if __name__ == "__main__":
    main()
