"""Paths through the module: a NUL is refused, names that are not UTF-8
round-trip by os.fsencode/os.fsdecode, and write() says truthfully whether
the files are in place."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import shotscene


@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path])
def test_a_nul_in_the_path_is_refused(clip, form):
    # The name up to the NUL is a video: it must not be analysed instead.
    with pytest.raises(ValueError, match="null byte"):
        shotscene.analyse(form(clip + "\0.mp4"))


def test_names_that_are_not_utf8_round_trip(clip, tmp_path):
    folder = os.fsencode(tmp_path)
    video = os.path.join(folder, b"caf\xe9 \xff.mp4")
    shutil.copyfile(clip, video)
    for given in (video, os.fsdecode(video)):
        analysis = shotscene.analyse(given)
        assert os.fsencode(analysis.video.path) == video
        assert "caf" in repr(analysis.video) and "caf" in repr(analysis)
        written = analysis.write(json=True)
        assert written and all(isinstance(path, str) for path in written)
        for path in written:
            assert os.path.isfile(os.fsencode(path)), path
        assert os.path.join(folder, b"caf\xe9 \xff_shots.txt") in [os.fsencode(p) for p in written]


def test_a_missing_name_that_is_not_utf8_says_which(tmp_path):
    missing = os.path.join(os.fsencode(tmp_path), b"gone\xff.mp4")
    with pytest.raises(FileNotFoundError) as raised:
        shotscene.analyse(missing)
    assert os.fsdecode(missing) in str(raised.value)


# Loaded into a second interpreter to make one rename of the commit fail.
FAILING_RENAME = pathlib.Path(shotscene.__file__).resolve().parent.parent / "tests" / "libfailing_rename.so"

WRITE = """
import sys, shotscene
try:
    shotscene.analyse(sys.argv[1]).write(sys.argv[2], csv=True, json=True)
except OSError as e:
    print("OSError:", e)
else:
    print("written")
"""


def test_write_reports_a_commit_that_failed_part_way(clip, tmp_path):
    if not FAILING_RENAME.exists():
        pytest.skip("the failing rename library is not built")
    out = tmp_path / "out"
    out.mkdir()
    base = os.path.splitext(os.path.basename(clip))[0]
    earlier = {}
    for suffix in ("_shots.txt", "_shots.srt", "_scenes.txt", "_scenes.srt", "_shots.csv"):
        (out / (base + suffix)).write_text("earlier\n")
        earlier[base + suffix] = "earlier\n"
    env = dict(os.environ, LD_PRELOAD=str(FAILING_RENAME), SHOTSCENE_TEST_FAIL_RENAME="_scenes.csv")
    done = subprocess.run([sys.executable, "-c", WRITE, clip, str(out)], env=env,
                          capture_output=True, text=True, check=True)
    assert done.stdout.startswith("OSError: cannot write "), done.stdout + done.stderr
    assert "_scenes.csv" in done.stdout
    assert {p.name: p.read_text() for p in out.iterdir()} == earlier
    # Without the failure, every file is written and said to be.
    env.pop("SHOTSCENE_TEST_FAIL_RENAME")
    done = subprocess.run([sys.executable, "-c", WRITE, clip, str(out)], env=env,
                          capture_output=True, text=True, check=True)
    assert done.stdout == "written\n", done.stdout + done.stderr
    assert (out / (base + "_analysis.json")).exists()
