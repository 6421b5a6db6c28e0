"""The module's interface: objects, detect(), threads, progress, the
interpreter's lock, Ctrl-C and errors."""

import os
import signal
import threading
from fractions import Fraction

import pytest

import shotscene
from conftest import ffmpeg, run_cli


def test_video_shots_and_scenes(clip):
    analysis = shotscene.analyse(clip)
    video = analysis.video
    assert (video.path, video.frame_count, video.frame_rate) == (clip, 75, Fraction(25))
    assert (video.size, video.width, video.height, video.timing) == ((320, 240), 320, 240, "constant")
    assert [(s.number, s.first, s.last, s.begins_with) for s in analysis.shots] == \
        [(1, 1, 25, "start"), (2, 26, 50, "cut"), (3, 51, 75, "cut")]
    first = analysis.shots[0]
    assert (first.start_seconds, first.end_seconds, first.transition) == (0.0, 1.0, None)
    assert len(first.keyframes) == 3 and all(1 <= k <= 25 for k in first.keyframes)
    assert "first=1" in repr(first) and "last=25" in repr(first)
    scene = analysis.scenes[0]
    assert (scene.first, scene.first_shot, scene.begins_with) == (1, 1, "start")
    assert analysis.scenes[-1].last == 75
    assert analysis.stats is None


def test_scene_method_and_confidence(clip):
    sequential = shotscene.analyse(clip, scene_method="sequential")
    assert sequential.scenes[0].confidence is None
    assert all(s.confidence > 0 for s in sequential.scenes[1:])
    voting = shotscene.analyse(clip)
    assert all(0 < s.confidence <= 1 for s in voting.scenes[1:])
    # The extended method groups sequentially unless told otherwise.
    assert shotscene.analyse(clip, method="extended").to_dict() == \
        shotscene.analyse(clip, method="extended", scene_method="sequential").to_dict()


def test_write_stats_brings_the_scene_evidence_of_a_sequential_grouping(clip, tmp_path):
    for method, evidence in (("voting", False), ("sequential", True)):
        folder = tmp_path / method
        written = shotscene.analyse(clip, scene_method=method).write(folder, stats=True)
        scene_stats = str(folder / "three_scene_stats.csv")
        assert (scene_stats in written) == evidence
        assert os.path.exists(scene_stats) == evidence
        assert os.path.exists(folder / "three_stats.csv")


def test_detect_gives_start_and_end_seconds(clip):
    assert shotscene.detect(clip) == [(0.0, 1.0), (1.0, 2.0), (2.0, 3.0)]
    assert shotscene.detect(clip, method="extended", threads=2) == [(0.0, 1.0), (1.0, 2.0), (2.0, 3.0)]


def test_video_without_frame_rate(rateless_clip):
    with pytest.warns(RuntimeWarning, match="reports no usable frame rate"):
        analysis = shotscene.analyse(rateless_clip)
    assert analysis.video.frame_rate is None and analysis.video.timing is None
    assert all(s.start_seconds is None and s.end_seconds is None for s in analysis.shots)
    with pytest.raises(ValueError, match="no usable frame rate"):
        shotscene.detect(rateless_clip)


def test_gradual_transition_span(tmp_path):
    video = str(tmp_path / "fade.mp4")
    ffmpeg("-filter_complex",
           "testsrc=size=320x240:rate=25:duration=2[a];smptebars=size=320x240:rate=25:duration=2[b];"
           "[a][b]xfade=transition=fade:duration=1:offset=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           video)
    analysis = shotscene.analyse(video)
    shots = analysis.to_dict()["shots"]
    assert [s.begins_with for s in analysis.shots] == [s["begins_with"] for s in shots]
    for shot, entry in zip(analysis.shots, shots):
        if shot.begins_with != "gradual":
            assert shot.transition is None
            continue
        t = shot.transition
        assert (t.first, t.last, t.start_seconds, t.end_seconds) == (
            entry["transition"]["first_frame"], entry["transition"]["last_frame"],
            entry["transition"]["start_seconds"], entry["transition"]["end_seconds"])


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_thread_counts_give_one_result(clip, threads):
    reference = shotscene.analyse(clip, threads=1, stats=True)
    analysis = shotscene.analyse(clip, threads=threads, stats=True)
    assert analysis.to_dict() == reference.to_dict()
    assert analysis.stats.tobytes() == reference.stats.tobytes()


def test_progress_reports_each_stage(clip):
    reports = []
    shotscene.analyse(clip, progress=lambda *report: reports.append(report))
    stages = [s for i, (s, _, _) in enumerate(reports) if i == 0 or reports[i - 1][0] != s]
    assert stages[0] == "shots" and "keyframes" in stages
    assert len(stages) == len(set(stages)), "each stage is reported in one run of calls"
    for stage in stages:
        mine = [(done, total) for s, done, total in reports if s == stage]
        assert mine[0][0] == 0
        assert mine[-1][0] == mine[-1][1], "a stage ends with all done"
        assert [d for d, _ in mine] == sorted(d for d, _ in mine)
    assert [r for r in reports if r[0] == "shots"][-1][1:] == (75, 75)


def test_progress_callback_error_stops_the_run(long_clip):
    calls = []

    def progress(stage, done, total):
        calls.append(done)
        if done > 0:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        shotscene.analyse(long_clip, threads=1, progress=progress)
    assert len([d for d in calls if d > 0]) == 1, "no call after the one that raised"


def test_lock_released_during_the_run(clip):
    counted = [0]
    running = threading.Event()
    stop = threading.Event()

    def count():
        running.set()
        while not stop.is_set():
            counted[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    before = counted[0]
    try:
        shotscene.analyse(clip, threads=1)
    finally:
        stop.set()
        counter.join()
    assert counted[0] - before > 1000


def test_ctrl_c_stops_the_run(long_clip, clip, tmp_path, monkeypatch):
    """SIGINT in the middle of the pass raises KeyboardInterrupt before the
    pass is over, and leaves no temporary files."""
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    started = threading.Event()
    frames = []

    def progress(stage, done, total):
        if stage == "shots":
            frames.append((done, total))
            if done > 0:
                started.set()

    def interrupt():
        started.wait(60)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            shotscene.analyse(long_clip, threads=1, progress=progress)
    finally:
        started.set()
        sender.join()
    assert frames and frames[-1][0] < frames[-1][1] == 1000
    assert os.listdir(tmp_path) == []
    # The module is fit for the next run.
    assert len(shotscene.analyse(clip).shots) == 3


def cli_message(cli, video, tmp_path, *options):
    """The tool's one line on standard error for this video, without its name."""
    done = run_cli(cli, video, tmp_path, *options)
    assert done.returncode == 1
    line = done.stderr.strip().splitlines()[-1]
    assert line.startswith("shotscene: ")
    return line[len("shotscene: "):]


def test_file_errors_as_the_command_line(cli, tmp_path):
    text = tmp_path / "notes.mp4"
    text.write_text("not a video\n" * 100)
    empty = tmp_path / "empty.mp4"
    empty.write_bytes(b"")
    audio = tmp_path / "tone.m4a"
    ffmpeg("-f", "lavfi", "-i", "sine=duration=1", str(audio))
    folder = tmp_path / "folder.mp4"
    folder.mkdir()
    out = tmp_path / "out"
    out.mkdir()
    cases = [
        (tmp_path / "missing.mp4", FileNotFoundError),
        (folder, IsADirectoryError),
        (text, ValueError),
        (empty, ValueError),
        (audio, ValueError),
    ]
    for video, error in cases:
        with pytest.raises(error) as raised:
            shotscene.analyse(str(video))
        assert str(raised.value) == cli_message(cli, video, out), video
        assert os.listdir(out) == []


def test_missing_device_as_the_command_line(cli, clip, tmp_path):
    try:
        shotscene.analyse(clip, device="cuda")
    except RuntimeError as e:
        assert str(e) == cli_message(cli, clip, tmp_path, "--device", "cuda")
    else:
        pytest.skip("this machine has a CUDA device")


def test_write_into_a_missing_folder(cli, clip, tmp_path):
    # Made, with its parents, as the command line's -o makes it.
    analysis = shotscene.analyse(clip)
    missing = tmp_path / "missing" / "deeper"
    analysis.write(missing)
    by_cli = tmp_path / "cli" / "deeper"
    done = run_cli(cli, clip, by_cli)
    assert done.returncode == 0
    assert sorted(os.listdir(missing)) == sorted(os.listdir(by_cli))


@pytest.mark.parametrize("arguments, error", [
    ({"method": "fast"}, ValueError),
    ({"scene_method": "random"}, ValueError),
    ({"device": "tpu"}, ValueError),
    ({"threads": 0}, ValueError),
    ({"threads": 1025}, ValueError),
    ({"threads": "2"}, TypeError),
    ({"stats": "yes"}, TypeError),
    ({"progress": 3}, TypeError),
])
def test_wrong_arguments(clip, arguments, error):
    with pytest.raises(error):
        shotscene.analyse(clip, **arguments)


def test_paths_of_every_kind(clip):
    import pathlib
    by_text = shotscene.analyse(clip).to_dict()
    assert shotscene.analyse(pathlib.Path(clip)).to_dict() == by_text
    assert shotscene.analyse(os.fsencode(clip)).to_dict() == by_text



def test_type_hints_name_what_the_module_has():
    """Every class, function and attribute of the stub beside the module
    exists in it, so the hints cannot drift from the module."""
    import ast
    stub = ast.parse(open(os.path.join(os.path.dirname(shotscene.__file__), "shotscene.pyi")).read())
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            assert callable(getattr(shotscene, node.name)), node.name
        elif isinstance(node, ast.ClassDef):
            cls = getattr(shotscene, node.name)
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    assert hasattr(cls, member.name), (node.name, member.name)


def test_type_hints_give_write_every_output():
    """Analysis.write() takes its outputs by the library's names: the stub
    gives each of them as a keyword, and a name the library lacks is refused."""
    import ast
    stub = ast.parse(open(os.path.join(os.path.dirname(shotscene.__file__), "shotscene.pyi")).read())
    analysis = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Analysis")
    write = next(n for n in analysis.body if isinstance(n, ast.FunctionDef) and n.name == "write")
    keywords = [a.arg for a in write.args.kwonlyargs]
    assert shotscene.OUTPUTS
    for name in shotscene.OUTPUTS:
        assert name in keywords, name


def test_write_refuses_what_it_does_not_make(clip, tmp_path):
    analysis = shotscene.analyse(clip)
    with pytest.raises(TypeError):
        analysis.write(tmp_path, no_such_output=True)
    with pytest.raises(TypeError):
        analysis.write(tmp_path, json="yes")
    assert os.listdir(tmp_path) == []
