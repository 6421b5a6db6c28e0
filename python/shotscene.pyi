"""Shots and scenes of a video: the analysis of the shotscene tool, in Python.

    >>> import shotscene
    >>> analysis = shotscene.analyse("clip.mp4")
    >>> analysis.shots[0].first, analysis.shots[0].last
    (1, 250)

Frames are numbered from 1. A span of frames first..last starts at the
first frame's time and ends where the frame after the last one begins, as
FFmpeg and the editors count; times are None when the video reports no
usable frame rate.
"""

from fractions import Fraction
from os import PathLike
from typing import Any, Callable, Literal, Optional, Union

import numpy

_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
Method = Literal["similarity", "extended"]
SceneMethod = Literal["voting", "sequential"]
Device = Literal["cpu", "auto", "opencl", "cuda"]
ProgressCallback = Callable[[str, int, int], Any]

__version__: str
# The outputs Analysis.write() takes by keyword, beside the four lists.
OUTPUTS: tuple[str, ...]

class Video:
    """The video analysed, as its reader reports it."""

    @property
    def path(self) -> str: ...
    @property
    def frame_count(self) -> int:
        """Frames the stream delivered."""
    @property
    def frame_rate(self) -> Optional[Fraction]:
        """The exact rate (Fraction(30000, 1001)); None when unusable."""
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def size(self) -> tuple[int, int]:
        """(width, height) in stored pixels."""
    @property
    def timing(self) -> Optional[Literal["constant", "timestamps"]]:
        """Where times come from: the constant rate, or the frames' own
        timestamps on variable-rate video; None without a usable rate."""

class Transition:
    """The frames of a verified gradual transition (fade, dissolve, wipe)."""

    @property
    def first(self) -> int: ...
    @property
    def last(self) -> int: ...
    @property
    def start_seconds(self) -> Optional[float]: ...
    @property
    def end_seconds(self) -> Optional[float]: ...

class Shot:
    """One shot: the frames between two boundaries."""

    @property
    def number(self) -> int:
        """From 1."""
    @property
    def first(self) -> int: ...
    @property
    def last(self) -> int: ...
    @property
    def keyframes(self) -> tuple[int, ...]:
        """Three frames spread over the shot."""
    @property
    def start_seconds(self) -> Optional[float]: ...
    @property
    def end_seconds(self) -> Optional[float]: ...
    @property
    def begins_with(self) -> Literal["start", "cut", "gradual"]: ...
    @property
    def transition(self) -> Optional[Transition]:
        """The gradual transition the shot begins after, when it does."""

class Scene:
    """Consecutive shots grouped by the colour content of their keyframes."""

    @property
    def number(self) -> int: ...
    @property
    def first(self) -> int: ...
    @property
    def last(self) -> int: ...
    @property
    def first_shot(self) -> int:
        """Number of the scene's first shot (from 1)."""
    @property
    def last_shot(self) -> int: ...
    @property
    def confidence(self) -> Optional[float]:
        """How sure its start is; None for the first scene."""
    @property
    def keyframes(self) -> tuple[int, ...]:
        """Five frames chosen by k-means; three for a one-shot scene."""
    @property
    def start_seconds(self) -> Optional[float]: ...
    @property
    def end_seconds(self) -> Optional[float]: ...
    @property
    def begins_with(self) -> Literal["start", "cut", "gradual"]:
        """How the scene's first shot begins."""
    @property
    def transition(self) -> Optional[Transition]: ...

class Analysis:
    """What one analysis found. The files are written only by write()."""

    @property
    def video(self) -> Video: ...
    @property
    def method(self) -> Method: ...
    @property
    def shots(self) -> list[Shot]: ...
    @property
    def scenes(self) -> list[Scene]: ...
    @property
    def stats(self) -> Optional[numpy.ndarray]:
        """With analyse(stats=True), a structured array of one row per frame
        with the columns of the command line's --stats file (frame, time,
        combined, moving_average, cut, cut_reason, gradual, gradual_reason,
        gradual_score, gradual_first, gradual_last, monotonic, slice_line,
        end_similarity): times in seconds, numbers NaN and frames 0 and
        texts "" where the file's field is empty. Otherwise None."""
    def to_dict(self) -> dict[str, Any]:
        """The document the command line's --json file holds."""
    def write(
        self,
        folder: Optional[_Path] = None,
        *,
        csv: bool = False,
        json: bool = False,
        edl: bool = False,
        otio: bool = False,
        report: bool = False,
        stats: bool = False,
        stills: Union[bool, _Path] = False,
        stills_of: Literal["shots", "scenes"] = "shots",
        still_format: Literal["jpg", "png", "webp"] = "jpg",
        still_width: Optional[int] = None,
        clips: Union[bool, _Path] = False,
        clips_of: Literal["shots", "scenes"] = "shots",
        clip_copy: bool = False,
        threads: Optional[int] = None,
    ) -> list[str]:
        """Writes the four lists and subtitle files, and the outputs asked
        for, as the command line does: into `folder`, or next to the video
        when None, named after the video. stills and clips: True for the
        keyframe stills (--save-images) and the clips (--split-video) beside
        the other files, or a folder for them; clip_copy cuts without
        re-encoding; threads bound the clips cut at once (None: every core);
        stats: the per-frame statistics, and with sequential scene grouping
        the scene evidence per shot (_scene_stats.csv).
        Every file is written into a private folder first and moved into
        place only once all are complete, so a failure (raised as OSError)
        leaves earlier results as they were. Returns the paths of the single
        files written."""

def analyse(
    path: _Path,
    *,
    method: Method = "similarity",
    scene_method: Optional[SceneMethod] = None,
    threads: Optional[int] = None,
    device: Device = "cpu",
    stats: bool = False,
    progress: Optional[ProgressCallback] = None,
) -> Analysis:
    """Analyses the video at `path` into shots and scenes.

    threads: for the decoder and the workers together (None: every core the
    process may use). progress: called as progress(stage, done, total) on
    the calling thread a few times a second and at each stage's end (total
    0 when unknown); an exception it raises stops the analysis and is
    raised here. The interpreter's lock is released meanwhile; Ctrl-C stops
    the analysis and raises KeyboardInterrupt.

    Raises FileNotFoundError, IsADirectoryError or PermissionError for a
    path that cannot be read as a file, ValueError for a file that is not a
    video that can be analysed or for a wrong argument, RuntimeError when
    the compute device is missing.
    """

def detect(
    path: _Path,
    *,
    method: Method = "similarity",
    scene_method: Optional[SceneMethod] = None,
    threads: Optional[int] = None,
    device: Device = "cpu",
    progress: Optional[ProgressCallback] = None,
) -> list[tuple[float, float]]:
    """Start and end seconds of every shot, in order: the shape of
    PySceneDetect's detect() for scripts written for it. Raises ValueError
    when the video reports no usable frame rate."""
