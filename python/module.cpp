// The Python module `shotscene`: analyse(), detect() and the objects of one
// analysis, over libshotscene; this file only turns Python's arguments into
// the library's calls and its records into Python objects.
#include <opencv2/core.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/counted.hpp"
#include "common/tool_options.hpp"
#include "python/background_run.hpp"
#include "python/objects.hpp"
#include "python/statistics.hpp"
#include "shotscene/shotscene.hpp"

namespace py = pybind11;

namespace shotscene::python {
namespace {

constexpr const char* kModuleDoc = R"(Shots and scenes of a video, as the shotscene tool finds them.

    import shotscene
    analysis = shotscene.analyse("clip.mp4")
    for shot in analysis.shots:
        print(shot.first, shot.last, shot.start_seconds, shot.begins_with)
    analysis.write(json=True)

Frames are numbered from 1. A span first..last starts at its first frame's
time and ends where the frame after its last begins; times are None when the
video reports no usable frame rate.)";

// A path given as str, bytes or os.PathLike, as the bytes the system sees;
// a NUL in it is refused as open() refuses it (the system would see the
// name cut there).
std::string pathArgument(const py::object& path) {
    // os.fsencode gives the bytes for str and PathLike and refuses other types with a TypeError,
    // which leaves here as the Python exception it is. It encodes with surrogateescape, so a name
    // that systemText() decoded comes back as the same bytes.
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    // The copy takes its length from the bytes object, not from the first NUL, so a NUL in the
    // middle is still there for the next line to find.
    std::string bytes = encoded;
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
    return bytes;
}

// Bytes the system gave (names, and messages holding them) as str, by
// os.fsdecode's rule: a name that is not UTF-8 round-trips through
// os.fsencode.
py::str systemText(const std::string& bytes) {
    // Returns a new reference, or null with a Python exception set. Taking over that reference
    // below, rather than borrowing it, keeps the string from leaking.
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// The value set first is only somewhere for methodNamed() to write: an unknown name ends in the
// ValueError and never falls back to it. Both the lookup and the choices in the message come from
// the library, so a method added there needs no change here.
libshotscene::Method methodArgument(const std::string& method) {
    libshotscene::Method chosen = libshotscene::Method::Similarity;
    if (!libshotscene::methodNamed(method, chosen))
        throw py::value_error("unknown method '" + method + "' (use " + libshotscene::methodChoices() + ")");
    return chosen;
}

// Works as methodArgument() does: the library fills in the device and says whether it knew the
// name. This checks the name alone; a device that is not there shows up later, as the library's
// NoDevice error.
libshotscene::Device deviceArgument(const std::string& name) {
    libshotscene::Device kind = libshotscene::Device::Cpu;
    if (!libshotscene::deviceNamed(name, kind))
        throw py::value_error("unknown device '" + name + "' (use " + libshotscene::deviceChoices() + ")");
    return kind;
}

// None: as the method has it (sequential with 'extended'), as on the
// command line.
std::optional<libshotscene::SceneMethod> sceneMethodArgument(const std::optional<std::string>& name) {
    // An empty optional leaves the choice to the library, which knows the method; a default picked
    // here would hide that the caller gave none.
    if (!name) return std::nullopt;
    if (*name == "voting") return libshotscene::SceneMethod::Voting;
    if (*name == "sequential") return libshotscene::SceneMethod::Sequential;
    throw py::value_error("unknown scene method '" + *name + "' (use voting or sequential)");
}

// The library's settings take a plain int in which 0 stands for None. A caller's own 0 is refused,
// so threads=0 is a ValueError and never quietly means every core.
int threadsArgument(const std::optional<int>& threads) {
    if (!threads) return 0;
    if (*threads < 1 || *threads > shotscene::kMaxThreads)
        throw py::value_error("threads must be a number from 1 to " + std::to_string(shotscene::kMaxThreads) +
                              " (or None for every core)");
    return *threads;
}

// Turns a library error into the Python exception that fits its kind and throws it for pybind11 to
// hand to the interpreter. It creates Python objects, so the calling thread must hold the
// interpreter's lock: both callers reach it from a catch block, after any release of the lock has
// been undone.
[[noreturn]] void raise(const libshotscene::Error& failed) {
    using Kind = libshotscene::Error::Kind;
    // A kind that the switch does not name stays an OSError.
    PyObject* type = PyExc_OSError;
    switch (failed.kind()) {
        case Kind::MissingFile:
        case Kind::MissingFolder: type = PyExc_FileNotFoundError; break;
        case Kind::Folder: type = PyExc_IsADirectoryError; break;
        case Kind::Unreadable: type = PyExc_PermissionError; break;
        case Kind::NotAVideo: type = PyExc_ValueError; break;
        case Kind::NoDevice: type = PyExc_RuntimeError; break;
        case Kind::Cancelled: type = PyExc_KeyboardInterrupt; break;
        case Kind::Output: type = PyExc_OSError; break;
    }
    // The message is the exception's only argument, so errno and filename stay None on the OSError
    // kinds. It goes through systemText() because it may hold a file name that is not UTF-8.
    PyErr_SetObject(type, systemText(failed.what()).ptr());
    throw py::error_already_set();
}

// stills= and clips=: False, True (beside the other files) or a folder.
bool numberedWanted(const py::object& value, std::string& folder) {
    // Only a real bool counts as a switch; anything else has to be a path. So stills=1 or
    // stills=None is a TypeError from os.fsencode, not a yes or a no. True leaves `folder` as it
    // was, which means beside the other files.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
    folder = pathArgument(value);
    return true;
}

// write()'s outputs, each by its keyword of the library's names (json=True,
// stills=True or a folder, ...); any other keyword is refused as Python
// refuses one.
libshotscene::OutputPlan askedOutputs(const py::kwargs& outputs) {
    // Sees only the keywords that write() does not name itself, since pybind11 binds stills_of,
    // threads and the like first. The folder, formats and thread count are filled in afterwards by
    // the caller.
    libshotscene::OutputPlan plan;
    for (const auto& item : outputs) {
        const std::string keyword = py::str(item.first);
        // Overwritten by outputNamed() for a known keyword; an unknown one throws before the value
        // is used.
        libshotscene::Output output = libshotscene::Output::Json;
        if (!libshotscene::outputNamed(keyword, output))
            throw py::type_error("write() got an unexpected keyword argument '" + keyword + "'");
        const py::handle value = item.second;
        bool wanted = false;
        // These two alone may name a folder. The reference picks which part of the plan receives
        // it, so one call serves both.
        if (output == libshotscene::Output::Stills || output == libshotscene::Output::Clips) {
            std::string& folder =
                output == libshotscene::Output::Stills ? plan.stills.folder : plan.clips.folder;
            wanted = numberedWanted(py::reinterpret_borrow<py::object>(value), folder);
        } else {
            // Loading with conversion allowed takes whatever defines a truth value as a number
            // does: json=1 is True and json=None is False, while json="yes" is refused. The caster
            // reports failure by its return value, so the error can name the keyword.
            py::detail::make_caster<bool> flag;
            if (!flag.load(value, true))
                throw py::type_error("write() argument '" + keyword + "' must be True or False");
            wanted = py::detail::cast_op<bool>(flag);
        }
        // An output given as False is the same as one left out: nothing is entered for it.
        if (wanted) plan.outputs.insert(output);
    }
    return plan;
}

// True means scenes, as the plan's ofScenes flags expect. `name` is the Python keyword, used only
// in the message, so that stills_of and clips_of share this check.
bool spansOf(const std::string& value, const char* name) {
    if (value != "shots" && value != "scenes")
        throw py::value_error(std::string(name) + " must be 'shots' or 'scenes', not '" + value + "'");
    return value == "scenes";
}

// Checked while the plan is built, so a misspelt format fails before any file is written, even
// when no stills are asked for.
std::string stillFormatArgument(const std::string& format) {
    if (format != "jpg" && format != "png" && format != "webp")
        throw py::value_error("still_format must be 'jpg', 'png' or 'webp', not '" + format + "'");
    return format;
}

// As with threads, 0 carries None into the plan, and a width of 0 from the caller is refused so
// that the two cannot be confused.
int stillWidthArgument(const std::optional<int>& width) {
    if (width && *width < 1)
        throw py::value_error("still_width must be a positive number of pixels (or None)");
    return width.value_or(0);
}

// Needs the interpreter's lock. A warning filter may turn a warning into an exception: the call
// then returns nonzero, the exception is thrown and the remaining warnings are not issued. The
// text is passed as an argument of "%U", so a percent sign in a file name is not read as a format.
void warn(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "%U", systemText(w).ptr()) != 0)
            throw py::error_already_set();
}

// Both branches are made py::object because the conditional needs one common type; float_ and none
// have none of their own.
py::object optionalSeconds(const std::optional<double>& seconds) {
    return seconds ? py::object(py::float_(*seconds)) : py::object(py::none());
}

// Empty types that differ only in name: pybind11 ties one Python class to one C++ type, so shots
// and scenes need a type each to be told apart in Python while sharing all of Span's fields.
struct Shot : Span {};
struct Scene : Span {};

// The library's progress as the relay's, which hands it to the caller's
// thread; the relay's stop passes through the library as it came.
libshotscene::Callbacks relayed(ProgressRelay& relay) {
    libshotscene::Callbacks callbacks;
    // Holds the relay by reference, so the relay must outlive the callbacks and the run that uses
    // them. It is called on the run's threads without the interpreter's lock and must touch no
    // Python object.
    callbacks.progress = [&relay](const libshotscene::ProgressReport& told) {
        // The end is tested first because a stage may end with a count of 0, which would otherwise
        // look like a start. The last branch adds one per call and does not read told.done:
        // reports of 0, 1, 2 and then the end become start(), two advances and finish(). Of the
        // three, advance() alone throws Cancelled, so a stopped run ends at its next counted step.
        if (told.ended)
            relay.finish();
        else if (told.done == 0)
            relay.start(told.stage, told.total);
        else
            relay.advance();
    };
    return callbacks;
}

// What analyse() returns, Python's Analysis: the library's analysis and its
// objects, made once.
class AnalysisObject {
public:
    // Members are initialised in the order they are declared, so analysis_ must stay above
    // objects_: objectsOf() reads the member, which by then holds what was moved out of the
    // parameter.
    AnalysisObject(libshotscene::Analysis analysis, bool stats)
        : analysis_(std::move(analysis)), objects_(objectsOf(analysis_)) {
        // Each span is copied into the type that has the Python class, and the Python object owns
        // that copy. The constructor therefore needs the interpreter's lock and must run on the
        // calling thread, after the background run.
        for (const Span& s : objects_.shots) shots_.append(py::cast(Shot{s}));
        for (const Span& s : objects_.scenes) scenes_.append(py::cast(Scene{s}));
        // Built now or not at all: without stats=True the property stays None, though analysis_ is
        // still held.
        stats_ = stats ? statisticsArray(analysis_) : py::object(py::none());
    }

    // A reference into this object. The binding uses reference_internal, so a Video kept in Python
    // keeps its Analysis alive as well.
    const Video& video() const { return objects_.video; }
    const char* method() const { return libshotscene::nameOf(analysis_.method()); }
    py::list shots() const { return py::list(shots_); }
    py::list scenes() const { return py::list(scenes_); }
    py::object stats() const { return stats_; }
    // Parses the library's own JSON text at each call, so the numbers are those of the file and a
    // caller may change the dict without touching this object.
    py::object toDict() const { return py::module_::import("json").attr("loads")(analysis_.json()); }

    // The plan is taken by value, so setting its folder changes only this call's copy. With None
    // the plan's folder keeps its default, and the library chooses the place.
    py::list write(const py::object& folder, libshotscene::OutputPlan plan) const {
        if (!folder.is_none()) plan.folder = pathArgument(folder);
        libshotscene::Written written;
        try {
            // Other Python threads run while the files are made. The guard ends with the try
            // block, also when an error is thrown, so raise() and everything below hold the lock
            // again. The library call gets C++ values only.
            py::gil_scoped_release release;
            written = libshotscene::write(analysis_, plan);
        } catch (const libshotscene::Error& failed) {
            raise(failed);
        }
        // Comes after the files are written, so a warning that a filter turns into an exception
        // does not undo them.
        warn(written.warnings);
        py::list paths;
        for (const std::string& path : written.files) paths.append(systemText(path));
        return paths;
    }

private:
    libshotscene::Analysis analysis_;
    Objects objects_;
    py::list shots_;
    py::list scenes_;
    py::object stats_;
};

// Checks and converts every argument first, on the calling thread, since that needs Python objects
// and lets a wrong argument fail before a thread is started. The run then works on C++ values
// alone, and its result is wrapped for Python once the thread has ended.
std::unique_ptr<AnalysisObject> analyse(const py::object& path, const std::string& method,
                                        const std::optional<std::string>& sceneMethod,
                                        const std::optional<int>& threads, const std::string& deviceName,
                                        bool stats, const py::object& progress) {
    // Without this check a wrong `progress` would fail only at the first report, with the analysis
    // already under way.
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be a callable taking (stage, done, total), or None");
    const std::string videoPath = pathArgument(path);
    libshotscene::Settings settings;
    settings.method = methodArgument(method);
    settings.sceneMethod = sceneMethodArgument(sceneMethod);
    settings.device = deviceArgument(deviceName);
    settings.threads = threadsArgument(threads);
    ProgressRelay relay;
    const libshotscene::Callbacks callbacks = relayed(relay);
    // Empty until the run's thread fills it, as the analysis can only come from the library.
    std::optional<libshotscene::Analysis> run;
    try {
        // Capturing locals by reference works because runInBackground() joins its thread before it
        // returns or throws a run's outcome. The join also makes `run` readable here without a
        // lock. A Python exception, from Ctrl-C or from `progress`, passes the handler below
        // unchanged; only library errors are translated.
        runInBackground([&] { run = libshotscene::analyse(videoPath, settings, callbacks); }, relay,
                        progress);
    } catch (const libshotscene::Error& failed) {
        raise(failed);
    }
    // A failed run has left by an exception, so `run` holds a value here. Its warnings are read
    // before the next line moves the analysis away.
    warn(run->warnings());
    return std::make_unique<AnalysisObject>(std::move(*run), stats);
}

std::string spanRepr(const char* kind, const Span& s) {
    std::string text = std::string(kind) + "(number=" + std::to_string(s.number) +
                       ", first=" + std::to_string(s.first) + ", last=" + std::to_string(s.last);
    // Python formats the number, giving the shortest text that reads back as the same float: 1.5
    // stays 1.5, where std::to_string would give 1.500000.
    const auto seconds = [](const std::optional<double>& t) {
        return t ? std::string(py::str(py::float_(*t))) : std::string("None");
    };
    text += ", start_seconds=" + seconds(s.startSeconds) + ", end_seconds=" + seconds(s.endSeconds);
    text += ", begins_with='" + s.beginsWith + "')";
    return text;
}

// Binds the fields that shots and scenes share. It returns the class so that the caller can add to
// it, as is done for Scene. The repr keeps the `name` pointer for the life of the module, so pass
// a string literal.
template <typename T>
py::class_<T> bindSpan(py::module_& m, const char* name, const char* doc) {
    // The keyframes are copied into a new tuple at each access; a tuple shows that the span cannot
    // be edited through it.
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
    // The outputs write() takes by keyword, as the library names them.
    py::list outputs;
    // Taken from the library's own list, so a new output shows up here and is accepted by
    // askedOutputs() without a change to this module.
    for (const libshotscene::Output output : libshotscene::everyOutput())
        outputs.append(libshotscene::nameOf(output));
    m.attr("OUTPUTS") = py::tuple(outputs);

    // No constructor is bound, so Python code cannot make a Video; it only gets one from an
    // Analysis.
    py::class_<Video>(m, "Video", "The video analysed, as its reader reports it.")
        .def_property_readonly(
            "path", [](const Video& v) { return systemText(v.path); },
            "The path as given, as os.fsdecode gives it (os.fsencode gives its bytes back).")
        .def_readonly("frame_count", &Video::frameCount, "Frames the stream delivered.")
        .def_property_readonly(
            "frame_rate",
            [](const Video& v) -> py::object {
                const py::object fraction = py::module_::import("fractions").attr("Fraction");
                // The exact fraction is preferred: 30000 and 1001 give Fraction(30000, 1001),
                // which no decimal can hold.
                if (v.rateNum > 0 && v.rateDen > 0) return fraction(v.rateNum, v.rateDen);
                // Goes through the decimal text on purpose: "29.97" gives Fraction(2997, 100),
                // while the float itself would give its binary value with a huge denominator.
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
            // repr() escapes the surrogates that stand for undecodable bytes, so the result
            // converts to a UTF-8 std::string; the plain path text might not.
            return "Video(path=" + std::string(py::repr(systemText(v.path))) +
                   ", frame_count=" + std::to_string(v.frameCount) + ", size=(" + std::to_string(v.width) +
                   ", " + std::to_string(v.height) + "))";
        });

    // The `transition` of a shot or scene is converted to this class when it is read, so the type
    // has to be registered in this module.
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
    // Only Scene shows these three. A Shot carries them too, as part of Span, but with their
    // defaults, which mean nothing for a shot.
    bindSpan<Scene>(m, "Scene", "Consecutive shots grouped by the colour of their keyframes.")
        .def_readonly("first_shot", &Span::firstShot, "Number of the scene's first shot (from 1).")
        .def_readonly("last_shot", &Span::lastShot, "Number of its last shot.")
        .def_readonly("confidence", &Span::confidence,
                      "How sure its start is (None for the first scene): with 'voting' the share\n"
                      "of trials in which its first shot started a group, with 'sequential' how\n"
                      "much worse the best grouping without this start is, in scene costs.");

    py::class_<AnalysisObject>(m, "Analysis", "What one analysis found. Files are written only by write().")
        .def_property_readonly("video", &AnalysisObject::video, py::return_value_policy::reference_internal)
        .def_property_readonly("method", &AnalysisObject::method)
        .def_property_readonly("shots", &AnalysisObject::shots)
        .def_property_readonly("scenes", &AnalysisObject::scenes)
        .def_property_readonly("stats", &AnalysisObject::stats,
                               "With analyse(stats=True), one row per frame of the command line's "
                               "--stats columns as a NumPy structured array; else None.")
        .def("to_dict", &AnalysisObject::toDict, "The document of the command line's --json file.")
        .def(
            "write",
            [](const AnalysisObject& a, const py::object& folder, const std::string& stillsOf,
               const std::string& stillFormat, const std::optional<int>& stillWidth,
               const std::string& clipsOf, bool clipCopy, const std::optional<int>& threads,
               const py::kwargs& outputs) {
                // Every argument is checked before a.write() starts, so a wrong one leaves the
                // disk untouched. Unknown keywords are refused first, whatever else is wrong.
                libshotscene::OutputPlan plan = askedOutputs(outputs);
                plan.stills.ofScenes = spansOf(stillsOf, "stills_of");
                plan.stills.format = stillFormatArgument(stillFormat);
                plan.stills.width = stillWidthArgument(stillWidth);
                plan.clips.ofScenes = spansOf(clipsOf, "clips_of");
                plan.clips.streamCopy = clipCopy;
                plan.threads = threadsArgument(threads);
                return a.write(folder, plan);
            },
            py::arg("folder") = py::none(), py::kw_only(), py::arg("stills_of") = "shots",
            py::arg("still_format") = "jpg", py::arg("still_width") = py::none(),
            py::arg("clips_of") = "shots", py::arg("clip_copy") = false, py::arg("threads") = py::none(),
            R"(Writes the four list and subtitle files and the outputs asked for, as the
command line does: into `folder`, or next to the video when None, named after
the video. stills and clips: True for the keyframe stills (--save-images) and
the clips (--split-video) beside the other files, or a folder to put them in;
stills_of and clips_of: 'shots' or 'scenes'; still_format: 'jpg', 'png' or
'webp'; still_width: pixels (None: the video's display width); clip_copy: cut
without re-encoding. stats: the per-frame statistics, and with sequential
scene grouping the scene evidence per shot. Every file goes into a private folder first and is moved
into place only once all are complete, so a failure (an OSError) leaves earlier
results as they were. Returns the paths of the single files written.)")
        .def("__repr__", [](const AnalysisObject& a) {
            return "<shotscene.Analysis of " + std::string(py::repr(systemText(a.video().path))) + ": " +
                   shotscene::counted(static_cast<long long>(py::len(a.shots())), "shot") + ", " +
                   shotscene::counted(static_cast<long long>(py::len(a.scenes())), "scene") + ">";
        });

    // The string defaults go through the same checks as a caller's values. The returned unique_ptr
    // passes ownership of the analysis to the Python object.
    m.def("analyse", &analyse, py::arg("path"), py::kw_only(), py::arg("method") = "similarity",
          py::arg("scene_method") = py::none(), py::arg("threads") = py::none(), py::arg("device") = "cpu",
          py::arg("stats") = false, py::arg("progress") = py::none(),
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
        [](const py::object& path, const std::string& method, const std::optional<std::string>& sceneMethod,
           const std::optional<int>& threads, const std::string& device, const py::object& progress) {
            // Runs the whole of analyse(), with its checks, warnings and Ctrl-C handling, but
            // without the statistics, which would not be used.
            const std::unique_ptr<AnalysisObject> a =
                analyse(path, method, sceneMethod, threads, device, false, progress);
            std::vector<std::pair<double, double>> spans;
            // The cast copies the shots out of the Python list, so the loop works on plain C++
            // values.
            for (const Span& s : a->shots().cast<std::vector<Shot>>()) {
                if (!s.startSeconds || !s.endSeconds) {
                    const std::string message =
                        "\"" + a->video().path + "\" reports no usable frame rate: its shots have no times";
                    // Set by hand rather than with py::value_error, whose text must be UTF-8,
                    // because the path may hold other bytes.
                    PyErr_SetObject(PyExc_ValueError, systemText(message).ptr());
                    throw py::error_already_set();
                }
                spans.emplace_back(*s.startSeconds, *s.endSeconds);
            }
            // Converted to a list of (start, end) tuples; with no shots it is an empty list and no
            // error is raised.
            return spans;
        },
        py::arg("path"), py::kw_only(), py::arg("method") = "similarity",
        py::arg("scene_method") = py::none(), py::arg("threads") = py::none(), py::arg("device") = "cpu",
        py::arg("progress") = py::none(),
        R"(Start and end seconds of every shot, in order: the shape of PySceneDetect's
detect() result, for scripts written for it. Takes analyse()'s arguments;
raises ValueError when the video reports no usable frame rate.)");
}
