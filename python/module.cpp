// The Python module `shotscene`: analyse(), detect() and the objects of one
// analysis. The analysis runs as the command line's does; this file only
// turns Python's arguments into a run and the run into Python objects.
#include <opencv2/core.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "python/analysis_run.hpp"
#include "python/background_run.hpp"
#include "python/objects.hpp"
#include "python/statistics.hpp"

namespace py = pybind11;

namespace shotscene::python {
namespace {

// The command line's upper bound of --threads.
constexpr int kMaxThreads = 1024;

constexpr const char* kModuleDoc = R"(Shots and scenes of a video, as the shotscene tool finds them.

    import shotscene
    analysis = shotscene.analyse("clip.mp4")
    for shot in analysis.shots:
        print(shot.first, shot.last, shot.start_seconds, shot.begins_with)
    analysis.write(json=True)

Frames are numbered from 1. A span first..last starts at its first frame's
time and ends where the frame after its last begins; times are None when the
video reports no usable frame rate.)";

// A path given as str, bytes or os.PathLike, as the bytes the system sees.
std::string pathArgument(const py::object& path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    return std::string(encoded);
}

shots::Method methodArgument(const std::string& method) {
    if (method == "similarity") return shots::Method::Similarity;
    if (method == "extended") return shots::Method::Extended;
    throw py::value_error("unknown method '" + method + "' (use similarity or extended)");
}

// None: sequential with the extended method, as on the command line.
scenes::SceneMethod sceneMethodArgument(const std::optional<std::string>& sceneMethod,
                                        shots::Method method) {
    if (!sceneMethod)
        return method == shots::Method::Extended ? scenes::SceneMethod::Sequential
                                                 : scenes::SceneMethod::Voting;
    if (*sceneMethod == "voting") return scenes::SceneMethod::Voting;
    if (*sceneMethod == "sequential") return scenes::SceneMethod::Sequential;
    throw py::value_error("unknown scene method '" + *sceneMethod + "' (use voting or sequential)");
}

const char* methodName(shots::Method method) {
    return method == shots::Method::Extended ? "extended" : "similarity";
}

device::DeviceKind deviceArgument(const std::string& name) {
    device::DeviceKind kind = device::DeviceKind::Cpu;
    if (!device::parseDeviceKind(name, kind))
        throw py::value_error("unknown device '" + name + "' (use auto, cpu, cuda or opencl)");
    return kind;
}

int threadsArgument(const std::optional<int>& threads) {
    if (!threads) return 0;
    if (*threads < 1 || *threads > kMaxThreads)
        throw py::value_error("threads must be a number from 1 to " + std::to_string(kMaxThreads) +
                              " (or None for every core)");
    return *threads;
}

[[noreturn]] void raise(const RunFailed& failed) {
    PyObject* type = PyExc_OSError;
    switch (failed.kind) {
        case Failure::MissingFile:
        case Failure::MissingFolder: type = PyExc_FileNotFoundError; break;
        case Failure::Folder: type = PyExc_IsADirectoryError; break;
        case Failure::Unreadable: type = PyExc_PermissionError; break;
        case Failure::NotAVideo: type = PyExc_ValueError; break;
        case Failure::NoDevice: type = PyExc_RuntimeError; break;
        case Failure::Output: type = PyExc_OSError; break;
    }
    PyErr_SetString(type, failed.message.c_str());
    throw py::error_already_set();
}

void warn(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        if (PyErr_WarnEx(PyExc_RuntimeWarning, w.c_str(), 1) != 0) throw py::error_already_set();
}

py::object optionalSeconds(const std::optional<double>& seconds) {
    return seconds ? py::object(py::float_(*seconds)) : py::object(py::none());
}

struct Shot : Span {};
struct Scene : Span {};

// What analyse() returns: the run and its objects, made once.
class Analysis {
public:
    Analysis(std::shared_ptr<const RunResult> run, bool stats)
        : run_(std::move(run)), json_(analysisJson(*run_)) {
        objects_ = objectsOf(nlohmann::ordered_json::parse(json_));
        for (const Span& s : objects_.shots) shots_.append(py::cast(Shot{s}));
        for (const Span& s : objects_.scenes) scenes_.append(py::cast(Scene{s}));
        stats_ = stats ? statisticsArray(*run_) : py::object(py::none());
    }

    const Video& video() const { return objects_.video; }
    const char* method() const { return methodName(run_->method); }
    py::list shots() const { return py::list(shots_); }
    py::list scenes() const { return py::list(scenes_); }
    py::object stats() const { return stats_; }
    py::object toDict() const { return py::module_::import("json").attr("loads")(json_); }

    std::vector<std::string> write(const py::object& folder, const WriteRequest& asked) const {
        WriteRequest request = asked;
        if (!folder.is_none()) request.folder = pathArgument(folder);
        std::vector<std::string> warnings;
        std::vector<std::string> written;
        try {
            py::gil_scoped_release release;
            written = writeResult(*run_, request, warnings);
        } catch (const RunFailed& failed) {
            raise(failed);
        }
        warn(warnings);
        return written;
    }

private:
    std::shared_ptr<const RunResult> run_;
    std::string json_;
    Objects objects_;
    py::list shots_;
    py::list scenes_;
    py::object stats_;
};

std::unique_ptr<Analysis> analyse(const py::object& path, const std::string& method,
                                  const std::optional<std::string>& sceneMethod,
                                  const std::optional<int>& threads, const std::string& deviceName,
                                  bool stats, const py::object& progress) {
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable taking (stage, done, total), or None");
    RunRequest request;
    request.videoPath = pathArgument(path);
    request.method = methodArgument(method);
    request.sceneMethod = sceneMethodArgument(sceneMethod, request.method);
    request.device = deviceArgument(deviceName);
    request.threads = threadsArgument(threads);
    ProgressRelay relay;
    std::shared_ptr<const RunResult> run;
    try {
        runInBackground([&] { run = runAnalysis(request, relay); }, relay, progress);
    } catch (const RunFailed& failed) {
        raise(failed);
    }
    warn(run->warnings);
    return std::make_unique<Analysis>(std::move(run), stats);
}

std::string spanRepr(const char* kind, const Span& s) {
    std::string text = std::string(kind) + "(number=" + std::to_string(s.number) +
                       ", first=" + std::to_string(s.first) + ", last=" + std::to_string(s.last);
    const auto seconds = [](const std::optional<double>& t) {
        return t ? std::string(py::str(py::float_(*t))) : std::string("None");
    };
    text += ", start_seconds=" + seconds(s.startSeconds) + ", end_seconds=" + seconds(s.endSeconds);
    text += ", begins_with='" + s.beginsWith + "')";
    return text;
}

template <typename T>
py::class_<T> bindSpan(py::module_& m, const char* name, const char* doc) {
    return py::class_<T>(m, name, doc)
        .def_readonly("number", &Span::number, "From 1.")
        .def_readonly("first", &Span::first, "First frame (from 1).")
        .def_readonly("last", &Span::last, "Last frame.")
        .def_property_readonly(
            "keyframes", [](const T& s) { return py::tuple(py::cast(s.keyframes)); },
            "Frame numbers of the keyframes.")
        .def_property_readonly(
            "start_seconds", [](const T& s) { return optionalSeconds(s.startSeconds); },
            "When the first frame starts; None without a usable frame rate.")
        .def_property_readonly(
            "end_seconds", [](const T& s) { return optionalSeconds(s.endSeconds); },
            "When the frame after the last starts; None without a usable frame rate.")
        .def_readonly("begins_with", &Span::beginsWith, "'start', 'cut' or 'gradual'.")
        .def_readonly("transition", &Span::transition,
                      "The gradual transition before it, when it begins with one; else None.")
        .def("__repr__", [name](const T& s) { return spanRepr(name, s); });
}

}  // namespace
}  // namespace shotscene::python

PYBIND11_MODULE(shotscene, m) {
    using namespace shotscene::python;
    // As the program does: OpenCV gets no threads of its own, set once here
    // before any analysis thread starts (a pool resized while a thread is
    // inside one of its loops crashes), and `threads` alone sizes a run.
    cv::setNumThreads(1);
    m.doc() = kModuleDoc;
    m.attr("__version__") = SHOTSCENE_VERSION;

    py::class_<Video>(m, "Video", "The video analysed, as its reader reports it.")
        .def_readonly("path", &Video::path)
        .def_readonly("frame_count", &Video::frameCount, "Frames the stream delivered.")
        .def_property_readonly(
            "frame_rate",
            [](const Video& v) -> py::object {
                const py::object fraction = py::module_::import("fractions").attr("Fraction");
                if (v.rateNum > 0 && v.rateDen > 0) return fraction(v.rateNum, v.rateDen);
                if (v.rateDecimal > 0.0) return fraction(py::str(py::float_(v.rateDecimal)));
                return py::none();
            },
            "The exact frame rate as a fractions.Fraction; None when unusable.")
        .def_readonly("width", &Video::width)
        .def_readonly("height", &Video::height)
        .def_property_readonly(
            "size", [](const Video& v) { return py::make_tuple(v.width, v.height); },
            "(width, height) in stored pixels.")
        .def_property_readonly(
            "timing",
            [](const Video& v) -> py::object {
                return v.timing.empty() ? py::object(py::none()) : py::object(py::str(v.timing));
            },
            "'constant', 'timestamps' (variable-rate video) or None (no usable rate).")
        .def("__repr__", [](const Video& v) {
            return "Video(path=" + std::string(py::repr(py::str(v.path))) +
                   ", frame_count=" + std::to_string(v.frameCount) + ", size=(" +
                   std::to_string(v.width) + ", " + std::to_string(v.height) + "))";
        });

    py::class_<Transition>(m, "Transition", "The frames of a verified gradual transition.")
        .def_readonly("first", &Transition::first)
        .def_readonly("last", &Transition::last)
        .def_property_readonly("start_seconds",
                               [](const Transition& t) { return optionalSeconds(t.startSeconds); })
        .def_property_readonly("end_seconds",
                               [](const Transition& t) { return optionalSeconds(t.endSeconds); })
        .def("__repr__", [](const Transition& t) {
            return "Transition(first=" + std::to_string(t.first) + ", last=" + std::to_string(t.last) + ")";
        });

    bindSpan<Shot>(m, "Shot", "One shot: the frames between two boundaries.");
    bindSpan<Scene>(m, "Scene", "Consecutive shots grouped by the colour of their keyframes.")
        .def_readonly("first_shot", &Span::firstShot, "Number of the scene's first shot (from 1).")
        .def_readonly("last_shot", &Span::lastShot, "Number of its last shot.")
        .def_readonly("confidence", &Span::confidence,
                      "How sure its start is (None for the first scene): with 'voting' the share\n"
                      "of trials in which its first shot started a group, with 'sequential' how\n"
                      "much worse the best grouping without this start is, in scene costs.");

    py::class_<Analysis>(m, "Analysis", "What one analysis found. Files are written only by write().")
        .def_property_readonly("video", &Analysis::video, py::return_value_policy::reference_internal)
        .def_property_readonly("method", &Analysis::method)
        .def_property_readonly("shots", &Analysis::shots)
        .def_property_readonly("scenes", &Analysis::scenes)
        .def_property_readonly("stats", &Analysis::stats,
                               "With analyse(stats=True), one row per frame of the command line's "
                               "--stats columns as a NumPy structured array; else None.")
        .def("to_dict", &Analysis::toDict, "The document of the command line's --json file.")
        .def(
            "write",
            [](const Analysis& a, const py::object& folder, bool csv, bool json, bool edl,
               bool otio, bool report, bool stats) {
                WriteRequest request;
                request.csv = csv;
                request.json = json;
                request.edl = edl;
                request.otio = otio;
                request.report = report;
                request.stats = stats;
                return a.write(folder, request);
            },
            py::arg("folder") = py::none(), py::kw_only(), py::arg("csv") = false,
            py::arg("json") = false, py::arg("edl") = false, py::arg("otio") = false,
            py::arg("report") = false, py::arg("stats") = false,
            R"(Writes the four list and subtitle files and the exports asked for, as the
command line does: into `folder`, or next to the video when None, named after
the video. Every file goes into a private folder first and is moved into place
only once all are complete, so a failure (an OSError) leaves earlier results as
they were. Returns the paths written.)")
        .def("__repr__", [](const Analysis& a) {
            return "<shotscene.Analysis of " + std::string(py::repr(py::str(a.video().path))) + ": " +
                   std::to_string(py::len(a.shots())) + " shots, " +
                   std::to_string(py::len(a.scenes())) + " scenes>";
        });

    m.def("analyse", &analyse, py::arg("path"), py::kw_only(), py::arg("method") = "similarity",
          py::arg("scene_method") = py::none(),
          py::arg("threads") = py::none(), py::arg("device") = "cpu", py::arg("stats") = false,
          py::arg("progress") = py::none(),
          R"(Analyses the video at `path` (str, bytes or os.PathLike) into shots and scenes.

method: 'similarity' or 'extended', as the command line's --method.
scene_method: 'voting' or 'sequential', as --scene-method (None: sequential
with method='extended', else voting).
threads: for the decoder and the workers together (None: every core).
device: 'cpu', 'auto', 'opencl' or 'cuda'.
stats: also the per-frame statistics (Analysis.stats).
progress: called as progress(stage, done, total) on the calling thread a few
times a second and at each stage's end, where done equals total (total 0
while unknown); an exception it raises stops the analysis and is raised here.

The interpreter's lock is released meanwhile; Ctrl-C stops the analysis and
raises KeyboardInterrupt. Raises FileNotFoundError, IsADirectoryError or
PermissionError for a path that cannot be read as a file, ValueError for a
file that is not a video to analyse or a wrong argument, RuntimeError when the
compute device is missing. Nothing is written: see Analysis.write().)");

    m.def(
        "detect",
        [](const py::object& path, const std::string& method,
           const std::optional<std::string>& sceneMethod, const std::optional<int>& threads,
           const std::string& device, const py::object& progress) {
            const std::unique_ptr<Analysis> a =
                analyse(path, method, sceneMethod, threads, device, false, progress);
            std::vector<std::pair<double, double>> spans;
            for (const Span& s : a->shots().cast<std::vector<Shot>>()) {
                if (!s.startSeconds || !s.endSeconds)
                    throw py::value_error("\"" + a->video().path +
                                          "\" reports no usable frame rate: its shots have no times");
                spans.emplace_back(*s.startSeconds, *s.endSeconds);
            }
            return spans;
        },
        py::arg("path"), py::kw_only(), py::arg("method") = "similarity",
        py::arg("scene_method") = py::none(), py::arg("threads") = py::none(), py::arg("device") = "cpu", py::arg("progress") = py::none(),
        R"(Start and end seconds of every shot, in order: the shape of PySceneDetect's
detect() result, for scripts written for it. Takes analyse()'s arguments;
raises ValueError when the video reports no usable frame rate.)");
}
