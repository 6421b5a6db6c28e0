"""The module's results are the command line's: lists, JSON, statistics and
written files, on the made clip and on every media clip, for both methods."""

import filecmp
import math
import os
import subprocess
import sys

import numpy
import pytest

import shotscene
from conftest import base_name, media_clips, read_csv, read_json, read_rows, run_cli

METHODS = ["similarity", "extended"]
DEFAULT_SUFFIXES = ["_shots.txt", "_shots.srt", "_scenes.txt", "_scenes.srt"]
FLOAT_COLUMNS = ["combined", "moving_average", "gradual_score", "monotonic", "end_similarity"]
TEXT_COLUMNS = ["cut", "cut_reason", "gradual", "gradual_reason", "slice_line"]
FRAME_COLUMNS = ["gradual_first", "gradual_last"]


def timecode(seconds):
    """HH:MM:SS.mmm, cut to the millisecond as the statistics write it."""
    ms = round(seconds * 1e6) // 1000
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def assert_stats_match(array, rows):
    assert array is not None and len(array) == len(rows)
    assert list(array.dtype.names) == list(rows[0].keys())
    column = lambda name: [row[name] for row in rows]
    assert array["frame"].tolist() == [int(v) for v in column("frame")]
    assert [timecode(t) if not math.isnan(t) else "" for t in array["time"].tolist()] == column("time")
    for name in FLOAT_COLUMNS:
        written = numpy.array([float(v) if v else math.nan for v in column(name)])
        assert numpy.array_equal(numpy.isnan(array[name]), numpy.isnan(written)), name
        assert numpy.allclose(array[name], written, rtol=1e-5, atol=1e-6, equal_nan=True), name
    for name in TEXT_COLUMNS:
        assert array[name].tolist() == column(name), name
    for name in FRAME_COLUMNS:
        assert array[name].tolist() == [int(v) if v else 0 for v in column(name)], name


def assert_same_as_cli(cli, video, method, tmp_path):
    out = tmp_path / "cli"
    out.mkdir()
    done = run_cli(cli, video, out, "--json", "--stats", "--method", method)
    assert done.returncode == 0, done.stderr
    base = str(out / base_name(video))

    analysis = shotscene.analyse(video, method=method, stats=True)
    assert analysis.method == method
    assert analysis.to_dict() == read_json(base + "_analysis.json")
    assert [[s.first, s.last, *s.keyframes] for s in analysis.shots] == read_rows(base + "_shots.txt")
    assert [[s.first, s.last, *s.keyframes, *[0] * (5 - len(s.keyframes))] for s in analysis.scenes] \
        == read_rows(base + "_scenes.txt")
    assert_stats_match(analysis.stats, read_csv(base + "_stats.csv"))

    # Written by the module, the four files are the tool's, byte for byte.
    mine = tmp_path / "module"
    mine.mkdir()
    analysis.write(mine)
    for suffix in DEFAULT_SUFFIXES:
        theirs = base + suffix
        assert os.path.exists(str(mine / base_name(video)) + suffix) == os.path.exists(theirs)
        if os.path.exists(theirs):
            assert filecmp.cmp(str(mine / base_name(video)) + suffix, theirs, shallow=False), suffix


@pytest.mark.parametrize("method", METHODS)
def test_made_clip_as_the_command_line(cli, clip, method, tmp_path):
    assert_same_as_cli(cli, clip, method, tmp_path)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("video", [pytest.param(p, id=os.path.basename(p)) for p in media_clips()] or [
    pytest.param(None, id="no-media", marks=pytest.mark.skip(
        reason="the media folder is absent (SHOTSCENE_MEDIA_DIR)"))])
def test_media_clips_as_the_command_line(cli, video, method, tmp_path):
    assert_same_as_cli(cli, video, method, tmp_path)


def test_exports_as_the_command_line(cli, clip, tmp_path):
    """Every export the module writes is the tool's file, byte for byte."""
    out = tmp_path / "cli"
    out.mkdir()
    done = run_cli(cli, clip, out, "--json", "--csv", "--edl", "--otio", "--stats", "--report")
    assert done.returncode == 0, done.stderr
    mine = tmp_path / "module"
    mine.mkdir()
    written = shotscene.analyse(clip).write(mine, json=True, csv=True, edl=True, otio=True,
                                            stats=True, report=True)
    assert sorted(os.path.basename(p) for p in written) == sorted(os.listdir(out))
    for name in os.listdir(out):
        assert filecmp.cmp(mine / name, out / name, shallow=False), name


@pytest.mark.parametrize("stills_of,clips_of,where", [
    ("shots", "shots", "beside"), ("scenes", "scenes", "folders")])
def test_stills_and_clips_as_the_command_line(cli, clip, stills_of, clips_of, where, tmp_path):
    """Stills, clips and the report (its thumbnails from the stills' pass)
    are the tool's files, byte for byte, beside the lists or in folders."""
    out = tmp_path / "cli"
    stills = ["--save-images"] if where == "beside" else ["--save-images=" + str(out / "stills")]
    if stills_of == "scenes":
        stills.append("--save-images=scenes")
    clips = ["--split-video"] if where == "beside" else ["--split-video=" + str(out / "clips")]
    done = run_cli(cli, clip, out, "--report", *stills, *clips, "--split-by", clips_of)
    assert done.returncode == 0, done.stderr
    mine = tmp_path / "module"
    shotscene.analyse(clip).write(
        mine, report=True, stills=True if where == "beside" else mine / "stills", stills_of=stills_of,
        clips=True if where == "beside" else mine / "clips", clips_of=clips_of)
    theirs = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert sorted(str(p.relative_to(mine)) for p in mine.rglob("*") if p.is_file()) == theirs
    assert any(name.endswith(".jpg") for name in theirs) and any(name.endswith(".mp4") for name in theirs)
    for name in theirs:
        assert filecmp.cmp(mine / name, out / name, shallow=False), name


def test_written_next_to_the_video_by_default(clip, tmp_path):
    video = tmp_path / "next.mp4"
    video.write_bytes(open(clip, "rb").read())
    written = shotscene.analyse(str(video)).write()
    assert sorted(written) == sorted(str(tmp_path / ("next" + s)) for s in DEFAULT_SUFFIXES)
    assert sorted(os.listdir(tmp_path)) == sorted(["next.mp4"] + ["next" + s for s in DEFAULT_SUFFIXES])


def test_failed_write_leaves_earlier_results(clip, tmp_path):
    """A final name taken by a folder fails the write before any file moves."""
    analysis = shotscene.analyse(clip)
    analysis.write(tmp_path)
    earlier = {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)}
    (tmp_path / "three_analysis.json").mkdir()
    with pytest.raises(OSError) as raised:
        analysis.write(tmp_path, json=True)
    assert "three_analysis.json" in str(raised.value)
    for name, content in earlier.items():
        assert (tmp_path / name).read_bytes() == content
    assert sorted(os.listdir(tmp_path)) == sorted(list(earlier) + ["three_analysis.json"])


def test_collected_without_the_media_folder(tmp_path):
    """A clone without ../shared runs the media-free tests and skips the rest."""
    env = dict(os.environ, SHOTSCENE_MEDIA_DIR=str(tmp_path / "absent"))
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--collect-only",
                           __file__], capture_output=True, text=True, env=env, cwd=os.path.dirname(__file__))
    assert done.returncode == 0, done.stdout + done.stderr
    assert "no-media" in done.stdout
