#!/usr/bin/env python3
"""Scores scene lists against the scene corpus' ground truth.

usage: score_scenes.py TRUTH_DIR LABEL=RESULT_DIR...

TRUTH_DIR holds NAME.json with "scenes" (make_scene_corpus.py); each
RESULT_DIR holds NAME_analysis.json (shotscene --json). Prints, per class
and in total, for each label:
- boundary precision, recall and F1: a scene start found counts when it
  lies within one shot of a true one (each used once, nearest first);
- coverage, overflow and their F (2C(1-O)/(C+1-O)), over frames: coverage
  of a true scene is the largest share of it one found scene holds;
  overflow the frames of the found scenes overlapping it that lie outside
  it, over the frames of its two neighbours;
- mIoU: the mean intersection over union of the true scenes with the found
  scene each is paired with, one to one, in order (unpaired: 0);
- one: for the one-scene clips, how many gave one scene.
"""
import json
import os
import sys
from collections import defaultdict

# A found start this close (frames) to a true shot start is at that shot.
FRAME_SLACK = 2
SHOT_TOLERANCE = 1


def shot_position(frame, starts):
    """Where a frame sits in the true shots: the index of a shot starting
    within FRAME_SLACK of it, else half a shot after the shot holding it."""
    best = min(range(len(starts)), key=lambda i: abs(starts[i] - frame))
    if abs(starts[best] - frame) <= FRAME_SLACK:
        return float(best)
    holding = max(i for i in range(len(starts)) if starts[i] <= frame)
    return holding + 0.5


def boundary_counts(true_starts, found_starts):
    pairs = sorted((abs(t - f), i, j) for i, t in enumerate(true_starts)
                   for j, f in enumerate(found_starts) if abs(t - f) <= SHOT_TOLERANCE)
    used_t, used_f = set(), set()
    for _, i, j in pairs:
        if i not in used_t and j not in used_f:
            used_t.add(i)
            used_f.add(j)
    tp = len(used_t)
    return tp, len(found_starts) - tp, len(true_starts) - tp


def overlap(a, b):
    return max(0, min(a[1], b[1]) - max(a[0], b[0]) + 1)


def coverage_overflow(truth, found):
    """Frame-weighted sums of coverage and overflow, and the frames."""
    cov = ovf = total = 0.0
    for k, t in enumerate(truth):
        length = t[1] - t[0] + 1
        c = max(overlap(t, f) for f in found) / length
        outside = sum(f[1] - f[0] + 1 - overlap(t, f) for f in found if overlap(t, f) > 0)
        neighbours = sum(truth[m][1] - truth[m][0] + 1 for m in (k - 1, k + 1) if 0 <= m < len(truth))
        o = min(1.0, outside / neighbours) if neighbours > 0 else 0.0
        cov += c * length
        ovf += o * length
        total += length
    return cov, ovf, total


def iou_sum(truth, found):
    """The largest sum of IoU over one-to-one pairings that keep the order."""
    nt, nf = len(truth), len(found)
    best = [[0.0] * (nf + 1) for _ in range(nt + 1)]
    for i in range(1, nt + 1):
        for j in range(1, nf + 1):
            t, f = truth[i - 1], found[j - 1]
            inter = overlap(t, f)
            iou = inter / (t[1] - t[0] + 1 + f[1] - f[0] + 1 - inter)
            best[i][j] = max(best[i - 1][j], best[i][j - 1], best[i - 1][j - 1] + iou)
    return best[nt][nf]


def f_of(a, b):
    return 2 * a * b / (a + b) if a + b > 0 else 0.0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    truth_dir = sys.argv[1]
    labels = [a.split("=", 1) for a in sys.argv[2:]]
    totals = {label: defaultdict(lambda: defaultdict(float)) for label, _ in labels}
    for name in sorted(os.listdir(truth_dir)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(truth_dir, name)) as f:
            truth = json.load(f)
        if "scenes" not in truth:
            continue
        stem = name[:-5]
        cls = truth.get("class", "other")
        true_spans = [(s["first"], s["last"]) for s in truth["scenes"]]
        shot_starts = [1] + [b["frame"] + 1 for b in truth["boundaries"]]
        true_starts = [s["first_shot"] for s in truth["scenes"][1:]]
        for label, result_dir in labels:
            for key in (cls, "all"):
                totals[label][key]["videos"] += 1
            path = os.path.join(result_dir, stem + "_analysis.json")
            try:
                with open(path) as f:
                    found = json.load(f)["scenes"]
            except (OSError, ValueError, KeyError):
                for key in (cls, "all"):
                    totals[label][key]["failed"] += 1
                continue
            found_spans = [(s["first_frame"], s["last_frame"]) for s in found]
            found_starts = [shot_position(s["first_frame"], shot_starts) for s in found[1:]]
            tp, fp, fn = boundary_counts(true_starts, found_starts)
            cov, ovf, frames = coverage_overflow(true_spans, found_spans)
            iou = iou_sum(true_spans, found_spans)
            for key in (cls, "all"):
                t = totals[label][key]
                for field, value in (("tp", tp), ("fp", fp), ("fn", fn), ("cov", cov),
                                     ("ovf", ovf), ("frames", frames), ("iou", iou),
                                     ("scenes", len(true_spans))):
                    t[field] += value
                if len(true_spans) == 1:
                    t["one_clips"] += 1
                    t["one_right"] += len(found_spans) == 1
    print("%-10s %-22s %6s %6s %6s %6s %6s %6s %6s %6s" %
          ("class", "grouping", "P", "R", "F1", "cov", "ovf", "F", "mIoU", "one"))
    keys = sorted({k for label, _ in labels for k in totals[label] if k != "all"}) + ["all"]
    for key in keys:
        for label, _ in labels:
            t = totals[label][key]
            p = t["tp"] / (t["tp"] + t["fp"]) if t["tp"] + t["fp"] > 0 else 1.0
            r = t["tp"] / (t["tp"] + t["fn"]) if t["tp"] + t["fn"] > 0 else 1.0
            cov = t["cov"] / t["frames"] if t["frames"] else 0.0
            ovf = t["ovf"] / t["frames"] if t["frames"] else 0.0
            one = "%d/%d" % (t["one_right"], t["one_clips"]) if t["one_clips"] else "-"
            failed = " (%d failed)" % t["failed"] if t["failed"] else ""
            print("%-10s %-22s %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6s%s" %
                  (key, label, p, r, f_of(p, r), cov, ovf, f_of(cov, 1 - ovf),
                   t["iou"] / t["scenes"] if t["scenes"] else 0.0, one, failed))


if __name__ == "__main__":
    main()
