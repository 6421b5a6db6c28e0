/*
 * Keeps what is known of a video's run as a JSON record and tells from it later whether that run
 * still stands. recordText() turns a Record into text for the two writers, and readRecord() is its
 * counterpart; a key or form changed in one has to be followed in the other. Files are compared by
 * stamps of path, size and modification time, which stampOf() takes. filesWritten() gives outputs
 * beside the output base as bare names and others as absolute paths; outputPath() turns both back
 * into paths to open, and whyNotComplete() uses it to compare the recorded stamps with the files
 * as they are now.
 */
#include "batch/record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "batch/outputs.hpp"
#include "batch/text.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace batch {
namespace {

// readRecord() refuses a record newer than this. Its test for the fingerprint compares with this
// constant, so raising it to 4 without changing that test would leave the fingerprint of version 3
// records unread.
constexpr int kRecordVersion = 3;
// Records of the versions before (1: no tries, no job, paths always
// strings; 2: the video's path as given, no fingerprint) still stand, so
// that an archive is not redone for a new batch program.
constexpr int kOldestRecordVersion = 1;
// File times come from the kernel's coarse clock, which may trail the clock
// a run's start is read from by a tick; files from this far before the start
// still count as the run's.
constexpr long long kClockSlackNs = 2'000'000'000LL;
// What a file read whole is read by beyond its size, when it grew meanwhile.
constexpr std::size_t kReadStep = 4096;

ordered_json stampJson(const FileStamp& stamp) {
    return {{"path", pathJson(stamp.path)}, {"size", stamp.size}, {"mtime_ns", stamp.mtimeNs}};
}

// at() throws when a key is absent, and readRecord() turns that into no record at all, so a stamp
// is never half filled from a damaged one.
FileStamp stampFrom(const ordered_json& j) {
    FileStamp stamp;
    stamp.path = pathFrom(j.at("path"));
    stamp.size = j.at("size").get<long long>();
    stamp.mtimeNs = j.at("mtime_ns").get<long long>();
    return stamp;
}

}  // namespace

// An empty file gives "" with `ok` true, and a failure gives "" with `ok` false, so callers have
// to look at `ok`, not at the text.
std::string readText(const std::string& path, bool& ok) {
    // Read whole with one fstat and read: a resume reads a record per video.
    // Not blocking: a FIFO in a record's place must not wait for a writer.
    ok = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {  // a folder where the file should be
        close(fd);
        return "";
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    for (;;) {
        // A full buffer does not prove the end of the file; only a read of 0 bytes does, and that
        // needs room to ask for more. For a file of 100 bytes the first read fills the buffer, it
        // grows to 4196, the second read returns 0, and the last resize cuts it back to 100.
        if (got == text.size()) text.resize(got + kReadStep);  // the file grew
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    text.resize(got);
    return ok ? text : "";
}

bool endedItsTask(const std::string& status) { return status == kRunning || status == kTimeLimit; }

bool succeeded(const Outcome& outcome) {
    return outcome.status == kOk || outcome.status == kSkipped;
}

// Follows symbolic links, so a link is stamped with its target's size and time. When stat fails,
// size and time keep their initial values; filesWritten() takes a negative size as a missing file.
FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    stamp.path = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        stamp.size = info.st_size;
        stamp.mtimeNs = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    return stamp;
}

namespace {

std::string recordText(const Record& record) {
    ordered_json outputs = ordered_json::array();
    for (const FileStamp& output : record.outputs) outputs.push_back(stampJson(output));
    const Outcome& o = record.outcome;
    const ordered_json j = {{"record", kRecordVersion},
                            {"video", stampJson(record.video)},
                            {"fingerprint", record.fingerprint},
                            {"options", record.options},
                            {"tool", record.tool},
                            {"status", o.status},
                            {"exit_status", o.exitStatus},
                            {"frames", o.frames},
                            {"shots", o.shots},
                            {"scenes", o.scenes},
                            {"seconds", o.seconds},
                            {"message", pathJson(o.message)},  // a run's own bytes, kept
                            {"duration", o.duration},
                            {"fps", o.fps},
                            {"outputs", outputs},
                            {"tries", record.tries},
                            {"job", record.job}};
    return dumpJson(j, 1) + "\n";
}

}  // namespace

bool writeRecord(const std::string& path, const Record& record, std::string& error) {
    return shotscene::writeWholeFile(path, recordText(record), error);
}

// O_EXCL creates the file only when nothing has that name, so the text can be written straight
// into it without harming an earlier record. When the open fails for whatever reason,
// writeRecord() takes over and reports its own result. A reader that comes in the middle finds
// JSON cut short, which readRecord() refuses.
bool writeFirstRecord(const std::string& path, const Record& record, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return writeRecord(path, record, error);  // one is there (or cannot be made so)
    const std::string text = recordText(record);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close() is part of the test because some file systems report a failed write only there. It
    // is called here only when all bytes went out, and below only when they did not, so the
    // descriptor is closed once either way.
    const bool whole = done == text.size() && close(fd) == 0;
    if (!whole) {
        // The message is made before the calls that follow, as they may change errno.
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        if (done != text.size()) close(fd);
        // A record cut short must not stay behind: it would hold no usable result, and its name
        // would be taken at the next attempt.
        unlink(path.c_str());
    }
    return whole;
}

std::optional<Record> readRecord(const std::string& path) {
    bool ok = false;
    const std::string text = readText(path, ok);
    if (!ok) return std::nullopt;
    try {
        const ordered_json j = ordered_json::parse(text);
        const int version = j.at("record").get<int>();
        if (version > kRecordVersion || version < kOldestRecordVersion) return std::nullopt;
        Record record;
        record.video = stampFrom(j.at("video"));
        record.options = j.at("options").get<std::vector<std::string>>();
        record.tool = j.at("tool").get<std::string>();
        Outcome& o = record.outcome;
        o.status = j.at("status").get<std::string>();
        o.exitStatus = j.at("exit_status").get<int>();
        o.frames = j.at("frames").get<long long>();
        o.shots = j.at("shots").get<long long>();
        o.scenes = j.at("scenes").get<long long>();
        o.seconds = j.at("seconds").get<double>();
        o.message = pathFrom(j.at("message"));
        // These two may be absent from a record, which then reads as -1, while a missing key asked
        // for with at() makes the whole record unreadable.
        o.duration = j.value("duration", -1.0);
        o.fps = j.value("fps", -1.0);
        for (const auto& output : j.at("outputs")) record.outputs.push_back(stampFrom(output));
        // The size is stored only in the video's stamp, so the outcome gets it from there.
        o.size = record.video.size;
        // whyNotComplete() compares the option lists element by element, so the list it is given
        // for the new run needs the same normal form.
        record.options = normaliseOptions(record.options);
        if (version > kOldestRecordVersion) {
            record.tries = j.at("tries").get<int>();
            record.job = j.at("job").get<std::string>();
        }
        if (version == kRecordVersion) record.fingerprint = j.at("fingerprint").get<std::string>();
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // damaged or foreign: not a record of a complete run
    }
}

// Keeps the recorded outputs that lie where a run with these options puts them. A relative path
// must be a bare name: "clip.csv" stays, while "a/clip.csv" and ".." are dropped. An absolute one
// must be the stats file or lie directly in a shared folder: with "/out" shared, "/out/clip.csv"
// stays and "/out/a/clip.csv" does not. Dots are resolved as text before the comparison, so
// "/out/../clip.csv" counts as lying in the root folder.
std::vector<FileStamp> outputsInPlace(const Record& record, const std::vector<std::string>& options) {
    const OutputChoice choice = outputChoice(options);
    const auto normal = [](const std::string& path) {
        std::error_code ec;
        return fs::absolute(path, ec).lexically_normal();
    };
    std::vector<fs::path> folders;
    for (const std::string& folder : sharedFolders(choice)) folders.push_back(normal(folder));
    std::vector<FileStamp> kept;
    for (const FileStamp& output : record.outputs) {
        const fs::path path(output.path);
        const bool inPlace =
            path.is_absolute()
                ? (!choice.statsFile.empty() && normal(output.path) == normal(choice.statsFile)) ||
                      std::find(folders.begin(), folders.end(), path.lexically_normal().parent_path()) !=
                          folders.end()
                : path.has_filename() && !path.has_parent_path() && output.path != "." && output.path != "..";
        if (inPlace) kept.push_back(output);
    }
    return kept;
}

// With the base "/out/clip" a recorded "clip.csv" becomes "/out/clip.csv"; a base without a slash
// leaves it relative to the current folder.
std::string outputPath(const FileStamp& output, const std::string& outputBase) {
    if (!output.path.empty() && output.path[0] == '/') return output.path;
    // Joined as text: a resume joins a few for every video.
    const std::size_t separator = outputBase.rfind('/');
    return separator == std::string::npos ? output.path : outputBase.substr(0, separator + 1) + output.path;
}

namespace {

// True when `path` is lexically normal already: no empty, "." or ".."
// element (most are, and normalising each of an archive's costs).
bool lexicallyNormal(const std::string& path) {
    // A path that ends in a slash is refused, the root folder included. A wrong "no" costs only
    // time, since the caller then normalises the path itself.
    if (path.empty() || path.back() == '/') return false;
    for (std::size_t start = path[0] == '/' ? 1 : 0; start <= path.size();) {
        std::size_t stop = path.find('/', start);
        if (stop == std::string::npos) stop = path.size();
        const std::size_t length = stop - start;
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        // After the last element this goes one past the size and ends the loop. In "a/../b" the
        // elements start at 0 and 2, and the second one gives false.
        start = stop + 1;
    }
    return true;
}

}  // namespace

// Makes the path absolute and normal as text only: symbolic links are not resolved, and the file
// need not exist.
std::string recordedVideoPath(const std::string& video) {
    if (lexicallyNormal(video)) {
        if (video[0] == '/') return video;
        // In the root folder getcwd gives "/", which lexicallyNormal() refuses, so the slower way
        // below is taken instead of building "//clip.mp4".
        char folder[PATH_MAX];
        if (getcwd(folder, sizeof folder) != nullptr && lexicallyNormal(folder))
            return std::string(folder) + "/" + video;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(video, ec);
    return ec ? video : absolute.lexically_normal().string();
}

// Returns the first reason why the recorded run no longer stands, or "" when it does. The tests on
// values already in memory come first, and the outputs, which need a stat each, come last.
std::string whyNotComplete(const Record& record, const std::string& outputBase, const FileStamp& video,
                           const std::vector<std::string>& options, const std::string& tool) {
    if (record.outcome.status != kOk) return "its last run " + record.outcome.status;
    if (record.video.size != video.size || record.video.mtimeNs != video.mtimeNs)
        return "the video changed since its last run";
    // The paths are made absolute only when their texts differ. Run from /data, a record of
    // "clips/a.mp4" then still matches "/data/clips/a.mp4".
    if (record.video.path != video.path &&
        recordedVideoPath(record.video.path) != recordedVideoPath(video.path))
        return "its record is of another video, \"" + record.video.path + "\"";
    if (record.options != options) return "other options than its last run";
    if (record.tool != tool) return "another shotscene than its last run";
    if (record.outputs.empty()) return "its last run left no outputs";
    // One output dropped by outputsInPlace() is enough to refuse the record, and this comes before
    // any of the listed files is looked at.
    if (outputsInPlace(record, options).size() != record.outputs.size())
        return "its record lists files outside its output folders";
    for (const FileStamp& output : record.outputs) {
        const std::string path = outputPath(output, outputBase);
        FileStamp now = stampOf(path);
        // stampOf() filled in the joined path; the recorded form is put back so that a bare name
        // does not count as a difference.
        now.path = output.path;
        if (!(now == output)) return "\"" + path + "\" is missing or changed since its last run";
    }
    return "";
}

std::vector<FileStamp> filesWritten(const std::vector<std::string>& expected, const std::string& outputBase,
                                    long long sinceNs) {
    const fs::path folder = fs::path(outputBase).parent_path();
    std::vector<FileStamp> files;
    for (const std::string& path : expected) {
        FileStamp stamp = stampOf(path);
        // With a start at 10 seconds and the slack of 2, a file changed at 8.5 counts as the run's
        // and one changed at 7.9 is taken as left from before.
        if (stamp.size < 0 || stamp.mtimeNs < sinceNs - kClockSlackNs) continue;
        const fs::path written(path);
        // The folders are compared as spelled, without normalising, so an expected path has to
        // name its folder just as `outputBase` does to be kept as a bare name. Bare names leave
        // the record independent of where the folder lies.
        if (written.parent_path() == folder) {
            stamp.path = written.filename().string();
        } else {
            std::error_code ec;
            stamp.path = fs::absolute(written, ec).lexically_normal().string();
        }
        files.push_back(stamp);
    }
    std::sort(files.begin(), files.end(),
              [](const FileStamp& a, const FileStamp& b) { return a.path < b.path; });
    return files;
}

// Both lists must be readable; otherwise this returns false before it touches `outcome` or the
// texts, so the caller's values stay as they were.
bool countResults(const std::string& outputBase, Outcome& outcome, std::string* shotList,
                  std::string* sceneList) {
    bool shotsOk = false, scenesOk = false;
    std::string shots = readText(shotscene::outputPath(outputBase, shotscene::Output::ShotList), shotsOk);
    std::string scenes = readText(shotscene::outputPath(outputBase, shotscene::Output::SceneList), scenesOk);
    if (!shotsOk || !scenesOk) return false;
    long long shotCount = 0, lastFrame = 0;
    std::istringstream shotLines(shots);
    for (std::string line; std::getline(shotLines, line);) {
        long long first = 0, last = 0;
        // Lines that do not begin with two numbers, such as a heading or a blank line, are passed
        // over. The end of the last shot gives the frames: "1 50" and "51 120" make 2 shots and
        // 120 frames.
        if (!(std::istringstream(line) >> first >> last)) continue;
        ++shotCount;
        lastFrame = last;
    }
    long long sceneCount = 0;
    std::istringstream sceneLines(scenes);
    for (std::string line; std::getline(sceneLines, line);) {
        long long first = 0;
        if (std::istringstream(line) >> first) ++sceneCount;
    }
    outcome.frames = lastFrame;
    outcome.shots = shotCount;
    outcome.scenes = sceneCount;
    // The streams read from copies of their own, so the texts can be moved out here. A null
    // pointer means the caller does not want that text.
    if (shotList != nullptr) *shotList = std::move(shots);
    if (sceneList != nullptr) *sceneList = std::move(scenes);
    return true;
}

}  // namespace batch
