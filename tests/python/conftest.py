"""Fixtures of the Python module's tests: the command-line tool to compare
with, small videos made with ffmpeg, and the media clips where present."""

import csv
import json
import os
import pathlib
import shutil
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
MEDIA_DIR = pathlib.Path(os.environ.get("SHOTSCENE_MEDIA_DIR", HERE.parents[2] / "shared" / "media"))

# Three shots of different test pictures, one second each at 25 frames per
# second, joined by two abrupt cuts.
THREE_SHOTS = (
    "testsrc=size=320x240:rate=25:duration=1[a];"
    "smptebars=size=320x240:rate=25:duration=1[b];"
    "mandelbrot=size=320x240:rate=25,trim=duration=1[c];"
    "[a][b][c]concat=n=3:v=1:a=0"
)


def ffmpeg(*args):
    if shutil.which("ffmpeg") is None:
        pytest.skip("ffmpeg is not installed")
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


@pytest.fixture(scope="session")
def cli():
    """The command-line tool of the same build."""
    path = os.environ.get("SHOTSCENE_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("the command-line tool is not built (SHOTSCENE_BINARY)")
    return path


@pytest.fixture(scope="session")
def clip(tmp_path_factory):
    """A 3-second clip of three shots."""
    path = tmp_path_factory.mktemp("clip") / "three.mp4"
    ffmpeg("-filter_complex", THREE_SHOTS, "-c:v", "libx264", "-pix_fmt", "yuv420p", str(path))
    return str(path)


@pytest.fixture(scope="session")
def long_clip(tmp_path_factory):
    """A 40-second clip, long enough to be stopped in the middle."""
    path = tmp_path_factory.mktemp("long") / "long.mp4"
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=40",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", str(path))
    return str(path)


@pytest.fixture(scope="session")
def rateless_clip(tmp_path_factory):
    """The three shots at 2000 frames per second, more than any usable rate."""
    path = tmp_path_factory.mktemp("rateless") / "fast.mp4"
    ffmpeg("-filter_complex", THREE_SHOTS + ",setpts=N/2000/TB", "-r", "2000", "-c:v", "libx264",
           "-pix_fmt", "yuv420p", str(path))
    return str(path)


def media_clips():
    """Every clip of the media folder, raw/ too; none where it is absent."""
    if not (MEDIA_DIR / "README.md").exists():
        return []
    suffixes = {".mp4", ".mkv", ".mov", ".avi", ".webm"}
    found = [p for p in MEDIA_DIR.iterdir() if p.suffix in suffixes]
    found += [p for p in (MEDIA_DIR / "raw").glob("*") if p.suffix in suffixes]
    return sorted(str(p) for p in found)


def run_cli(cli, video, out_dir, *options):
    """Runs the tool with its outputs in out_dir; returns the finished process."""
    return subprocess.run([cli, "--quiet", "--output-dir", str(out_dir), *options, str(video)],
                          capture_output=True, text=True)


def base_name(video):
    """The outputs' name: the file name up to its first dot."""
    name = os.path.basename(video)
    return name.split(".", 1)[0] if "." in name else name


def read_rows(path):
    """A list file's lines as lists of integers."""
    text = pathlib.Path(path).read_text()
    return [[int(v) for v in line.split()] for line in text.splitlines() if line.strip()]


def read_json(path):
    return json.loads(pathlib.Path(path).read_text())


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))
