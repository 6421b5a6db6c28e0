// Batches against hostile folders: videos that are another video's files,
// videos that change under their run or share another's name, size and time,
// FIFOs and playlists, unreadable folders, names that are escape sequences,
// and batches that run at once on one folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "batch/summary.hpp"
#include "batch/text.hpp"
#include "batch_runs.hpp"

namespace {

namespace fs = std::filesystem;
using batchruns::batch;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

fixtures::ProcessResult batchWithin(int seconds, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", std::to_string(seconds), batchruns::kBatch};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixtures::runProcess("/usr/bin/timeout", argv);
}

// A stand-in for shotscene in `dir` that logs each video to dir/runs.log and
// then runs `body` (sh, with $video the video and $tool the real shotscene).
std::string writeScript(const fixtures::TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.file(name);
    fixtures::writeFile(path,
                        "#!/bin/sh\n"
                        "tool='" +
                            batchruns::kTool +
                            "'\n"
                            "[ \"$1\" = --version ] && exec \"$tool\" --version\n"
                            "for video; do :; done\n"
                            "[ -e \"$video\" ] && echo \"$video\" >> '" +
                            dir.file("runs.log") + "'\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Every entry below a folder: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            entries[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            entries[entry.path().string()] = fixtures::readFile(entry.path().string());
    }
    return entries;
}

TEST(BatchHostile, VideosThatAreAnotherVideosFilesAreRefusedBeforeAnyWork) {
    struct Case {
        std::string what;
        std::vector<std::string> videos;                         // copies of the clip, below the folder
        std::vector<std::pair<std::string, std::string>> links;  // link, target (both below the folder)
        bool hardLinks = false;
        std::vector<std::string> given;  // the batch's videos
        std::string overwritten;         // in the message
    };
    const std::vector<Case> cases = {
        {"its record and log by name",
         {"v.avi", "v_batch.log"},
         {},
         false,
         {"v.avi", "v_batch.log"},
         "v_batch.log"},
        {"an output by name", {"w.avi", "w_shots.txt"}, {}, false, {"w.avi", "w_shots.txt"}, "w_shots.txt"},
        {"an output through a link to it",
         {"store/x.avi", "store/x_scenes.txt"},
         {{"link.avi", "store/x_scenes.txt"}},
         false,
         {"store/x.avi", "link.avi"},
         "x_scenes.txt"},
        {"an output that is a link to it",
         {"y.avi", "z.avi"},
         {{"y_shots.srt", "z.avi"}},
         false,
         {"y.avi", "z.avi"},
         "y_shots.srt"},
        {"an output that is the same file",
         {"y.avi", "z.avi"},
         {{"y_scenes.srt", "z.avi"}},
         true,
         {"y.avi", "z.avi"},
         "y_scenes.srt"},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        for (const std::string& video : c.videos) batchruns::placeClip(dir.file(video));
        for (const auto& [link, target] : c.links) {
            if (c.hardLinks)
                fs::create_hard_link(dir.file(target), dir.file(link));
            else
                fs::create_symlink(dir.file(target), dir.file(link));
        }
        const std::map<std::string, std::string> before = snapshot(dir.path());
        std::vector<std::string> args = {"--batch-dir", dir.file("summary")};
        for (const std::string& video : c.given) args.push_back(dir.file(video));
        const fixtures::ProcessResult r = batch(args);
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.overwritten + "\", a file the run of"), std::string::npos)
            << c.what << ": " << r.err;
        // Nothing was written, removed or changed.
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
        // With --keep-going the videos that collide are left out, as others are.
        args.insert(args.begin(), "--keep-going");
        EXPECT_EQ(batch(args).status, 1) << c.what;
        for (const std::string& video : c.videos)
            EXPECT_EQ(fixtures::readFile(dir.file(video)), fixtures::readFile(batchruns::clipPath()))
                << c.what;
    }
}

TEST(BatchHostile, AResultIsTiedToTheVideoItWasMadeFrom) {
    fixtures::TempDir dir;
    // After its run the video grows (it was still being copied in), or has
    // bytes rewritten under the same size and time.
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "case \"$video\" in\n"
                    "  *grows*) \"$tool\" \"$@\"; s=$?; printf more >> \"$video\"; exit $s ;;\n"
                    "  *rewritten*) \"$tool\" \"$@\"; s=$?; touch -r \"$video\" '" +
                        dir.file("ref") +
                        "'\n"
                        "    printf X | dd of=\"$video\" bs=1 seek=300 conv=notrunc 2>/dev/null\n"
                        "    touch -r '" +
                        dir.file("ref") +
                        "' \"$video\"; exit $s ;;\n"
                        "esac\n"
                        "exec \"$tool\" \"$@\"");
    struct Case {
        std::string video;
        std::string message;
    };
    for (const Case& c :
         std::vector<Case>{{"grows.avi", "the video's size changed while it was analysed"},
                           {"rewritten.avi", "the video's bytes changed while it was analysed"}}) {
        batchruns::placeClip(dir.file(c.video));
        const fixtures::ProcessResult r =
            batch({"--shotscene", standIn, "--batch-dir", dir.path(), dir.file(c.video)});
        EXPECT_EQ(r.status, 1) << c.video << ": " << r.err;
        const nlohmann::json row = batchruns::summaryRows(dir.path()).at(dir.file(c.video));
        EXPECT_EQ(row.at("status"), "failed") << c.video;
        EXPECT_NE(row.at("message").get<std::string>().find(c.message), std::string::npos) << row;
        const std::string base = dir.file(c.video.substr(0, c.video.find('.')));
        EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(base + "_batch.json")).at("status"), "failed")
            << c.video;
    }
    // Another video of the same name, size and time (restored from a tar
    // with whole-second times) into the same output folder is run, not
    // given the first one's results.
    batchruns::placeClip(dir.file("a/x.avi"));
    batchruns::placeClip(dir.file("b/x.avi"));
    const auto when = fs::last_write_time(dir.file("a/x.avi"));
    fs::last_write_time(dir.file("b/x.avi"), when);
    batchruns::takeRuns(dir);
    ASSERT_EQ(batch({"--shotscene", standIn, "-o", dir.file("out"), dir.file("a/x.avi")}).status, 0);
    const fixtures::ProcessResult r =
        batch({"--shotscene", standIn, "-o", dir.file("out"), dir.file("b/x.avi")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(batchruns::summaryRows(dir.file("out")).at(dir.file("b/x.avi")).at("status"), "ok");
    EXPECT_EQ(batchruns::takeRuns(dir), (std::vector<std::string>{dir.file("a/x.avi"), dir.file("b/x.avi")}));
    EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(dir.file("out/x_batch.json"))).at("video").at("path"),
              dir.file("b/x.avi"));
}

TEST(BatchHostile, FifosAndPlaylistsAreNeitherWaitedOnNorFollowed) {
    fixtures::TempDir dir;
    batchruns::placeClip(dir.file("clip.avi"));
    ASSERT_EQ(mkfifo(dir.file("named.mp4").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir.file("listed.mp4").c_str(), 0644), 0);
    fixtures::writeFile(dir.file("list.txt"), dir.file("listed.mp4") + "\n");
    // Texts that make FFmpeg read other files: the duration must not come from them.
    fixtures::writeFile(dir.file("joined.mp4"),
                        "ffconcat version 1.0\nfile '" + dir.file("clip.avi") + "'\n");
    fixtures::writeFile(dir.file("playlist.mp4"), "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.64,\n" +
                                                      dir.file("clip.avi") + "\n#EXT-X-ENDLIST\n");
    const fixtures::ProcessResult r =
        batchWithin(120, {"--timeout", "60", "--batch-dir", dir.path(), "--list", dir.file("list.txt"),
                          dir.file("named.mp4"), dir.file("joined.mp4"), dir.file("playlist.mp4")});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    for (const char* fifo : {"named.mp4", "listed.mp4"}) {
        ASSERT_TRUE(rows.count(dir.file(fifo))) << fifo;
        const nlohmann::json& row = rows.at(dir.file(fifo));
        EXPECT_EQ(row.at("status"), "failed") << row;
        EXPECT_NE(row.at("message").get<std::string>().find("is not a regular file"), std::string::npos)
            << row;
    }
    for (const char* text : {"joined.mp4", "playlist.mp4"}) {
        ASSERT_TRUE(rows.count(dir.file(text))) << text;
        EXPECT_EQ(rows.at(dir.file(text)).at("status"), "failed") << text;
        EXPECT_TRUE(rows.at(dir.file(text)).at("duration").is_null()) << rows.at(dir.file(text));
    }
}

// A FIFO where a video's record would be is no record: the batch neither
// waits on it nor trusts it, and the video runs.
TEST(BatchHostile, AFifoInPlaceOfARecordIsNotWaitedOn) {
    fixtures::TempDir dir;
    batchruns::placeClip(dir.file("clip.avi"));
    ASSERT_EQ(mkfifo(dir.file("clip_batch.json").c_str(), 0644), 0);
    const fixtures::ProcessResult r =
        batchWithin(60, {"--timeout", "30", "--batch-dir", dir.path(), dir.file("clip.avi")});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    ASSERT_TRUE(rows.count(dir.file("clip.avi"))) << r.err;
    EXPECT_EQ(rows.at(dir.file("clip.avi")).at("status"), "ok") << rows.at(dir.file("clip.avi"));
}

// A file whose open waits, as a stalled network file's read does: a write
// lease held here makes every other open of it wait until the lease goes
// (or the kernel's lease-break-time, 45 s by default, runs out). Needs the
// file to be ours and open nowhere else.
class StalledFile {
public:
    explicit StalledFile(const std::string& path) {
        signal(SIGIO, SIG_IGN);  // what the lease's holder is sent at each open
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) release();
    }
    ~StalledFile() { release(); }
    StalledFile(const StalledFile&) = delete;
    StalledFile& operator=(const StalledFile&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Files that stall are read beside the batch's main loop: the other videos
// start and end meanwhile. One that comes free runs once it can be read; one
// that stays stalled gets its row when the probe's time limit fires.
TEST(BatchHostile, StalledFilesHoldUpNeitherTheMainLoopNorTheOtherVideos) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "2", "--batch-dir", dir.path()};
    for (const char* name :
         {"1quick-freed.avi", "2quick-stalled.avi", "3quick.avi", "4quick.avi", "5quick.avi", "6quick.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    StalledFile freed(dir.file("1quick-freed.avi"));
    StalledFile stalled(dir.file("2quick-stalled.avi"));
    if (!freed.held() || !stalled.held()) GTEST_SKIP() << "no file lease here: " << std::strerror(errno);
    fixtures::ProcessResult r;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        r = batchWithin(120, args);
        ended = true;
    });
    const std::vector<std::string> others = {dir.file("3quick.avi"), dir.file("4quick.avi"),
                                             dir.file("5quick.avi"), dir.file("6quick.avi")};
    const auto recorded = [&](const std::string& video) {
        const std::string text = fixtures::readFile(video.substr(0, video.size() - 4) + "_batch.json");
        return text.empty() ? std::string() : nlohmann::json::parse(text).at("status").get<std::string>();
    };
    bool othersDone = false;
    while (!ended && !othersDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        othersDone = std::all_of(others.begin(), others.end(),
                                 [&](const std::string& v) { return recorded(v) == "ok"; });
    }
    // The others are done while neither stalled file has been run.
    EXPECT_TRUE(othersDone) << r.err;
    EXPECT_FALSE(ended) << r.err;
    std::vector<std::string> runs = batchruns::takeRuns(dir);
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, others);
    EXPECT_EQ(recorded(dir.file("1quick-freed.avi")), "");
    freed.release();
    run.join();
    stalled.release();
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    ASSERT_TRUE(rows.count(dir.file("2quick-stalled.avi"))) << r.err;
    EXPECT_EQ(rows.at(dir.file("1quick-freed.avi")).at("status"), "ok")
        << rows.at(dir.file("1quick-freed.avi"));
    const nlohmann::json& row = rows.at(dir.file("2quick-stalled.avi"));
    EXPECT_EQ(row.at("status"), "failed") << row;
    EXPECT_NE(row.at("message").get<std::string>().find("could not be read within the time limit"),
              std::string::npos)
        << row;
    EXPECT_EQ(batchruns::takeRuns(dir), std::vector<std::string>{dir.file("1quick-freed.avi")});
}

// The batch's probe helper killed between two questions (here by the run of
// the first video, before the batch reads that video again): the next
// question goes to a new helper, and the batch is not ended by SIGPIPE.
TEST(BatchHostile, AProbeHelperThatEndedIsReplaced) {
    fixtures::TempDir dir;
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "[ -e \"$video\" ] || exit 1\n" + batchruns::findBatch() +
                        "case \"$video\" in *first*)\n"
                        "  for helper in $(pgrep -P \"$batch\" -f -- --probe-helper); do\n"
                        "    kill -9 \"$helper\"\n"
                        "    while ps -o stat= -p \"$helper\" | grep -qv Z; do sleep 0.01; done\n"
                        "  done ;;\n"
                        "esac\n"
                        "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                        "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"");
    batchruns::placeClip(dir.file("first.avi"));
    batchruns::placeClip(dir.file("second.avi"));
    const fixtures::ProcessResult r =
        batchWithin(60, {"--shotscene", standIn, "-j", "1", "--batch-dir", dir.path(), dir.file("first.avi"),
                         dir.file("second.avi")});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    for (const char* video : {"first.avi", "second.avi"}) {
        ASSERT_TRUE(rows.count(dir.file(video))) << video << r.err;
        EXPECT_EQ(rows.at(dir.file(video)).at("status"), "ok") << rows.at(dir.file(video));
        EXPECT_DOUBLE_EQ(rows.at(dir.file(video)).at("fps").get<double>(), 25.0) << rows.at(dir.file(video));
    }
}

TEST(BatchHostile, AnUnreadableFolderIsARowAndFailsTheBatch) {
    fixtures::TempDir dir;
    batchruns::placeClip(dir.file("v/a.avi"));
    batchruns::placeClip(dir.file("v/shut/b.avi"));
    // Root reads every folder: the batch then runs as nobody.
    std::vector<std::string> argv;
    if (getuid() == 0) {
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const std::string& folder : {dir.path(), dir.file("v")}) chmod(folder.c_str(), 0777);
    }
    chmod(dir.file("v/shut").c_str(), 0);
    argv.insert(argv.end(), {batchruns::kBatch, "--batch-dir", dir.path(), dir.file("v")});
    const fixtures::ProcessResult r =
        fixtures::runProcess(argv[0] == "setpriv" ? "/usr/bin/setpriv" : argv[0], argv);
    chmod(dir.file("v/shut").c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    ASSERT_EQ(rows.size(), 2u) << r.err;
    EXPECT_EQ(rows.at(dir.file("v/a.avi")).at("status"), "ok");
    const nlohmann::json& folder = rows.at(dir.file("v/shut"));
    EXPECT_EQ(folder.at("status"), "failed");
    EXPECT_NE(folder.at("message").get<std::string>().find("cannot read folder"), std::string::npos)
        << folder;
    EXPECT_NE(r.err.find("failed " + quoted(dir.file("v/shut"))), std::string::npos) << r.err;
}

TEST(BatchHostile, NamesReachTheTerminalAndTheLogEscapedOnOneLine) {
    struct Case {
        std::string bytes, shown;
    };
    const std::vector<Case> cases = {
        {"plain é.avi", "plain é.avi"},
        {"title\x1b]0;owned\x07.avi", "title\\x1b]0;owned\\x07.avi"},
        {"two\nlines\r.avi", "two\\x0alines\\x0d.avi"},
        {"c1 \xc2\x9b"
         "31m.avi",
         "c1 \\u009b31m.avi"},
        {"back\\slash \xe9.avi", "back\\\\slash \\xe9.avi"},
    };
    for (const Case& c : cases) EXPECT_EQ(batch::shownText(c.bytes), c.shown) << c.shown;
    // A cut at the width keeps escapes and characters whole.
    EXPECT_EQ(batch::cutToWidth("ab\\x1bcd", 4), "ab");
    EXPECT_EQ(batch::cutToWidth("ab\xc3\xa9"
                                "cd",
                                3),
              "ab");
    EXPECT_EQ(batch::cutToWidth("ab\\\\cd", 3), "ab");

    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path()};
    for (const char* name : {"quick\x1b[31mred.avi", "quick\nnew line.avi", "crash\x1b]0;title\x07.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    const fixtures::ProcessResult r = batch(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos) << r.err;
    std::size_t lines = 0;
    for (std::size_t start = 0; start < r.err.size(); start = r.err.find('\n', start) + 1, ++lines)
        EXPECT_EQ(r.err.compare(start, 17, "shotscene-batch: "), 0) << r.err.substr(start);
    EXPECT_EQ(lines, 5u) << r.err;  // the plan, three videos, the counts
    EXPECT_NE(r.err.find("quick\\x0anew line.avi"), std::string::npos) << r.err;
}

TEST(BatchHostile, BatchesAtOnceOnOneFolderAnalyseEachVideoOnce) {
    fixtures::TempDir dir;
    // Each run takes a second, so that the batches meet at every video.
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "sleep 1\n"
                    "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                    "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"");
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "1"};
    std::vector<std::string> videos;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        batchruns::placeClip(dir.file(name));
        videos.push_back(dir.file(name));
    }
    args.insert(args.end(), videos.begin(), videos.end());
    std::vector<fixtures::ProcessResult> results(3);
    std::vector<std::thread> batches;
    for (std::size_t i = 0; i < results.size(); ++i)
        batches.emplace_back([&, i] {
            std::vector<std::string> own = args;
            own.insert(own.begin(), {"--batch-dir", dir.file("batch" + std::to_string(i))});
            results[i] = batch(own);
        });
    for (std::thread& t : batches) t.join();
    std::vector<std::string> runs = batchruns::takeRuns(dir);
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, videos);
    for (std::size_t i = 0; i < results.size(); ++i)
        for (const auto& [video, row] : batchruns::summaryRows(dir.file("batch" + std::to_string(i)))) {
            const std::string status = row.at("status");
            EXPECT_TRUE(status == "ok" || status == "skipped" || status == "running elsewhere") << row;
        }
    // Afterwards every video is complete, none quarantined or counted as a try.
    std::vector<std::string> last = args;
    last.insert(last.begin(), {"--batch-dir", dir.file("last")});
    const fixtures::ProcessResult again = batch(last);
    EXPECT_EQ(again.status, 0) << again.err;
    for (const std::string& video : videos)
        EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(video.substr(0, video.size() - 4) + "_batch.json"))
                      .at("tries"),
                  0);
}

// Waits until nothing holds a video's lock.
void waitForFreeLock(const std::string& lock) {
    for (bool free = false; !free; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
    }
}

// A batch killed while its video runs leaves the lock with that video's
// process, which outlives it here (it ignores the SIGTERM its supervisor
// sends as the batch ends, until the SIGKILL that follows): no other batch
// starts the video until that process has ended.
TEST(BatchHostile, AVideosProcessKeepsItsLockPastItsBatch) {
    fixtures::TempDir dir;
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "[ -e \"$video\" ] || exit 1\n"  // the batch's check of the options
                    "trap '' TERM\n"
                    "echo $$ > '" +
                        dir.file("pid") + "'\n" + batchruns::findBatch() + "[ -e '" + dir.file("kill") +
                        "' ] && { rm '" + dir.file("kill") +
                        "'; kill -9 $batch; }\n"
                        "while [ -e '" +
                        dir.file("hang") +
                        "' ]; do sleep 0.05; done\n"
                        "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                        "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"\n");
    batchruns::placeClip(dir.file("a.avi"));
    const std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path(),
                                           dir.file("a.avi")};
    fixtures::writeFile(dir.file("kill"), "");
    fixtures::writeFile(dir.file("hang"), "");
    EXPECT_EQ(batchWithin(20, args).status, 128 + SIGKILL);
    // Its video's process still runs: another batch leaves the video alone.
    const fixtures::ProcessResult meanwhile = batchWithin(20, args);
    EXPECT_EQ(meanwhile.status, 1) << meanwhile.err;
    EXPECT_EQ(batchruns::summaryRows(dir.path()).at(dir.file("a.avi")).at("status"), "running elsewhere");
    EXPECT_EQ(batchruns::takeRuns(dir), std::vector<std::string>{dir.file("a.avi")});
    fs::remove(dir.file("hang"));
    waitForFreeLock(dir.file("a_batch.lock"));
    const std::string pid = fixtures::readFile(dir.file("pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n')))) << "the lock went before its holder";
    // Once it has ended the video runs again.
    const fixtures::ProcessResult after = batchWithin(20, args);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(batchruns::takeRuns(dir), std::vector<std::string>{dir.file("a.avi")});
}

// A batch killed outright (kill -9) while its video runs: the video's
// supervisor stops the video and writes how it ended into the lock. Stopped
// as asked, it costs no try, however often that happens; a process that
// crashes instead counts, and the quarantine says how it ended.
TEST(BatchHostile, ABatchKilledOutrightCountsOnlyTheTriesItsVideoCausedItself) {
    struct Case {
        const char* name;
        const char* onStop;   // what the stand-in does when stopped
        const char* finally;  // status once the video may end
        const char* message;  // part of the final message
    };
    const std::vector<Case> cases = {
        {"ends as stopped", "", "ok", ""},
        {"crashes as stopped", "trap 'kill -SEGV $$' TERM\n", "quarantined",
         "the last time its process was ended by signal 11 (Segmentation fault)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string standIn =
            writeScript(dir, "stand-in",
                        "[ -e \"$video\" ] || exit 1\n" + std::string(c.onStop) + batchruns::findBatch() +
                            "if [ -e '" + dir.file("hang") +
                            "' ]; then\n"
                            "  echo $batch > '" +
                            dir.file("batch.pid.tmp") + "'; mv '" + dir.file("batch.pid.tmp") + "' '" +
                            dir.file("batch.pid") +
                            "'\n"
                            "  while :; do sleep 0.05; done\n"
                            "fi\n"
                            "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                            "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"\n");
        batchruns::placeClip(dir.file("a.avi"));
        const std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path(),
                                               dir.file("a.avi")};
        fixtures::writeFile(dir.file("hang"), "");
        for (int kill9 = 1; kill9 <= 3; ++kill9) {
            fs::remove(dir.file("batch.pid"));
            fixtures::ProcessResult killed;
            std::atomic<bool> ended{false};
            std::thread run([&] {
                killed = batchWithin(60, args);
                ended = true;
            });
            std::string pid;
            while (!ended && (pid = fixtures::readFile(dir.file("batch.pid"))).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
            run.join();
            EXPECT_EQ(killed.status, 128 + SIGKILL) << kill9 << killed.err;
            waitForFreeLock(dir.file("a_batch.lock"));
        }
        fs::remove(dir.file("hang"));
        const fixtures::ProcessResult last = batchWithin(60, args);
        const auto rows = batchruns::summaryRows(dir.path());
        ASSERT_TRUE(rows.count(dir.file("a.avi"))) << last.err;
        const nlohmann::json& row = rows.at(dir.file("a.avi"));
        EXPECT_EQ(row.at("status"), c.finally) << row;
        EXPECT_NE(row.at("message").get<std::string>().find(c.message), std::string::npos) << row;
    }
}

// A Slurm task killed outright while its video runs (here the stand-in
// kills it): --collect reads what the video's supervisor wrote into the
// lock, as the next batch would. Stopped with its task, the video was
// interrupted; crashed instead, the start counts and the message says how.
TEST(BatchHostile, CollectTellsHowTheRunOfAKilledTaskEnded) {
    struct Case {
        const char* name;
        const char* onStop;  // what the stand-in does when stopped
        const char* status;
        const char* message;  // part of the row's message
    };
    const Case cases[] = {
        {"ends as stopped", "", "interrupted",
         "its process was ended by signal 15 (Terminated) after it was stopped as its batch ended"},
        {"crashes as stopped", "trap 'kill -SEGV $$' TERM\n", "task ended",
         "the last time its process was ended by signal 11 (Segmentation fault) after it was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string standIn =
            writeScript(dir, "stand-in",
                        "[ -e \"$video\" ] || exit 1\n" + std::string(c.onStop) + batchruns::findBatch() +
                            "kill -9 $batch\n"
                            "while :; do sleep 0.05; done\n");
        batchruns::placeClip(dir.file("a.avi"));
        ASSERT_EQ(batch({"--slurm", "--no-submit", "--shotscene", standIn, "--batch-dir", dir.file("run"),
                         dir.file("a.avi")})
                      .status,
                  0);
        const fixtures::ProcessResult task =
            batchWithin(60, {"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
        EXPECT_EQ(task.status, 128 + SIGKILL) << task.err;
        waitForFreeLock(dir.file("a_batch.lock"));
        EXPECT_EQ(batch({"--collect", "--batch-dir", dir.file("run")}).status, 1);
        const nlohmann::json row = batchruns::summaryRows(dir.file("run")).at(dir.file("a.avi"));
        EXPECT_EQ(row.at("status"), c.status) << row;
        EXPECT_NE(row.at("message").get<std::string>().find(c.message), std::string::npos) << row;
        // Collecting changes nothing: the next batch still reads the note.
        EXPECT_NE(fixtures::readFile(dir.file("a_batch.lock")), "");
    }
}

// A task's video whose record cannot be written (here a folder is in its
// way) is still known to --collect: from the task's journal.
TEST(BatchHostile, CollectLearnsOfEndsWhoseRecordCouldNotBeWritten) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    batchruns::placeClip(dir.file("crash.avi"));
    batchruns::placeClip(dir.file("quick.avi"));
    fs::create_directories(dir.file("crash_batch.json"));
    ASSERT_TRUE(fixtures::writeFile(dir.file("crash_batch.json/in the way"), ""));
    ASSERT_EQ(batch({"--slurm", "--no-submit", "--chunk", "2", "--shotscene", standIn, "--batch-dir",
                     dir.file("run"), dir.file("crash.avi"), dir.file("quick.avi")})
                  .status,
              0);
    const fixtures::ProcessResult task =
        batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
    EXPECT_EQ(task.status, 1) << task.err;
    EXPECT_EQ(batch({"--collect", "--batch-dir", dir.file("run")}).status, 1);
    const auto rows = batchruns::summaryRows(dir.file("run"));
    EXPECT_EQ(rows.at(dir.file("crash.avi")).at("status"), "crashed") << rows.at(dir.file("crash.avi"));
    EXPECT_NE(rows.at(dir.file("crash.avi")).at("message").get<std::string>().find("no record kept"),
              std::string::npos)
        << rows.at(dir.file("crash.avi"));
    EXPECT_EQ(rows.at(dir.file("quick.avi")).at("status"), "ok");
}

TEST(BatchHostile, WhatACrashLeavesInARecordsPlaceIsNoRecordAndTheVideoRunsAgain) {
    // A machine that crashes as a record is written may leave it short or
    // empty (a first run writes its "running" record straight at its name).
    // Such a record is no record: the video runs again, its "running" record
    // is whole while it runs (the stand-in keeps a copy), and its new record
    // lets the next batch skip it.
    fixtures::TempDir dir;
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "cp \"${video%.*}_batch.json\" \"${video%.*}.seen\"\n"
                    "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                    "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"");
    const std::string video = dir.file("v.avi");
    const std::string record = dir.file("v_batch.json");
    batchruns::placeClip(video);
    const std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path(), video};
    const auto expectRunsWhole = [&] {
        std::remove(dir.file("v.seen").c_str());
        const fixtures::ProcessResult r = batch(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(batchruns::takeRuns(dir), std::vector<std::string>{video});
        const nlohmann::json running = nlohmann::json::parse(fixtures::readFile(dir.file("v.seen")));
        EXPECT_EQ(running.at("status"), "running");
        EXPECT_EQ(running.at("tries"), 1);
        EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(record)).at("status"), "ok");
        EXPECT_EQ(batch(args).status, 0);
        EXPECT_TRUE(batchruns::takeRuns(dir).empty()) << "skipped once whole";
    };
    expectRunsWhole();
    const std::string whole = fixtures::readFile(record);
    const struct {
        const char* name;
        std::string left;
    } cases[] = {
        {"empty", ""},
        {"half of an ended run's record", whole.substr(0, whole.size() / 2)},
        {"all but its closing brace", whole.substr(0, whole.rfind('}'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::writeFile(record, c.left));
        expectRunsWhole();
    }
}

TEST(BatchHostile, TheSummaryAndJournalSayEachThingOnce) {
    // An outputs cell splits back into its names at ';'.
    fixtures::TempDir dir;
    batch::Job job;
    job.video = "v.avi";
    batch::Outcome outcome;
    outcome.status = "ok";
    outcome.outputs = {"a;b_shots.txt", "100%_scenes.txt"};
    std::string error;
    ASSERT_TRUE(batch::writeSummary(dir.path(), {job}, {outcome}, error)) << error;
    EXPECT_NE(fixtures::readFile(dir.file("batch.csv")).find(",a%3Bb_shots.txt;100%25_scenes.txt\n"),
              std::string::npos)
        << fixtures::readFile(dir.file("batch.csv"));
    // The journal has a line for each video that ran, none for one skipped.
    const std::string standIn = batchruns::writeStandIn(dir);
    std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path()};
    for (const char* name : {"quick1.avi", "quick2.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    for (int run = 0; run < 3; ++run) ASSERT_EQ(batch(args).status, 0);
    const std::string journal = fixtures::readFile(dir.file("batch.jsonl"));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
}

TEST(BatchHostile, ARecordsOutputsCountOnlyInsideTheVideosOutputFolders) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    batchruns::placeClip(dir.file("v/quick.avi"));
    const std::vector<std::string> args = {
        "--shotscene",          standIn, "--batch-dir", dir.path(), "--index", dir.file("index.sqlite"),
        dir.file("v/quick.avi")};
    ASSERT_EQ(batch(args).status, 0);
    // A damaged record that lists a file far away, as it stands now.
    nlohmann::json record = nlohmann::json::parse(fixtures::readFile(dir.file("v/quick_batch.json")));
    fixtures::writeFile(dir.file("elsewhere"), "not an output");
    struct stat info {};
    ASSERT_EQ(stat(dir.file("elsewhere").c_str(), &info), 0);
    record["outputs"].push_back({{"path", "../elsewhere"},
                                 {"size", info.st_size},
                                 {"mtime_ns", info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec}});
    fixtures::writeFile(dir.file("v/quick_batch.json"), record.dump(1));
    batchruns::takeRuns(dir);
    ASSERT_EQ(batch(args).status, 0);
    EXPECT_EQ(batchruns::takeRuns(dir).size(), 1u);  // run again, not skipped
    const std::string summary = fixtures::readFile(dir.file("batch.json"));
    EXPECT_EQ(summary.find("elsewhere"), std::string::npos) << summary;
    EXPECT_EQ(fixtures::readFile(dir.file("index.sqlite")).find("elsewhere"), std::string::npos);
}

}  // namespace

namespace {

// The counts of a batch's last line ("3 ok, 0 skipped, 1 failed of 4 in
// 0:01; ..."), by status, those of 0 left out.
std::map<std::string, int> lastLineCounts(const std::string& err) {
    std::string line = err.substr(err.rfind('\n', err.size() - 2) + 1);
    line = line.substr(line.find(": ") + 2);
    line = line.substr(0, line.find(" of "));
    std::map<std::string, int> counts;
    for (std::size_t start = 0; start < line.size();) {
        std::size_t stop = line.find(", ", start);
        if (stop == std::string::npos) stop = line.size();
        const std::string item = line.substr(start, stop - start);
        const int count = std::stoi(item);
        if (count > 0) counts[item.substr(item.find(' ') + 1)] = count;
        start = stop + 2;
    }
    return counts;
}

std::map<std::string, int> summaryCounts(const std::string& folder) {
    std::map<std::string, int> counts;
    for (const auto& [video, row] : batchruns::summaryRows(folder))
        ++counts[row.at("status").get<std::string>()];
    return counts;
}

}  // namespace

// Ctrl-C: the last line counts what the summary holds, the videos it did
// not reach included (here one from its record of an earlier crash).
TEST(BatchHostile, AfterCtrlCTheLastLineCountsTheSummary) {
    fixtures::TempDir dir;
    const std::string standIn =
        writeScript(dir, "stand-in",
                    "case \"$video\" in\n"
                    "  *crash*) kill -SEGV $$ ;;\n"
                    "  *stop*) " +
                        batchruns::findBatch() +
                        "kill -INT $batch; sleep 5; exit 1 ;;\n"
                        "esac\n"
                        "printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                        "printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"");
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "1", "--batch-dir", dir.path()};
    for (const char* name : {"1.avi", "2stop.avi", "3crash.avi", "4.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    ASSERT_EQ(
        batchruns::batch({"--shotscene", standIn, "--batch-dir", dir.file("earlier"), dir.file("3crash.avi")})
            .status,
        1);
    const fixtures::ProcessResult r = batchruns::batch(args);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    const std::map<std::string, int> expected = {
        {"ok", 1}, {"interrupted", 1}, {"crashed", 1}, {"not run", 1}};
    EXPECT_EQ(summaryCounts(dir.path()), expected);
    EXPECT_EQ(lastLineCounts(r.err), expected) << r.err;
}

// A full disk under the batch folder: the summary that cannot be written is
// said before the last line, which then names none, and the older summary
// goes rather than pass for this batch's.
TEST(BatchHostile, ASummaryThatCannotBeWrittenIsSaidAndTheOlderOneGoes) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    batchruns::placeClip(dir.file("quick1.avi"));
    batchruns::placeClip(dir.file("quick2.avi"));
    const std::string disk = dir.file("disk");
    fs::create_directory(disk);
    const std::string run = "'" + batchruns::kBatch + "' --shotscene '" + standIn + "' --batch-dir '" + disk +
                            "' '" + dir.file("quick1.avi") + "'";
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk + "' || exit 0\necho mounted\n" +
                               run +
                               " 2>/dev/null\necho \"status $?\"\n"
                               "dd if=/dev/zero of='" +
                               disk + "/fill' bs=1k count=1000 2>/dev/null\n" + run + " '" +
                               dir.file("quick2.avi") + "' 2>&1\necho \"status $?\"\nls '" + disk + "'\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    const std::size_t second = r.out.find("status 0\n");
    ASSERT_NE(second, std::string::npos) << r.out;
    const std::string full = r.out.substr(second);
    const std::size_t cannot = full.find("the summary cannot be written");
    ASSERT_NE(cannot, std::string::npos) << full;
    EXPECT_EQ(full.find("summary in"), std::string::npos) << full;
    EXPECT_LT(cannot, full.find(" of 2 in ")) << full;
    const std::size_t listed = full.find("status 1\n");
    ASSERT_NE(listed, std::string::npos) << full;
    // The folder's files afterwards: neither summary of the first run.
    EXPECT_EQ(full.find("batch.csv", listed), std::string::npos) << full;
    EXPECT_EQ(full.find("batch.json\n", listed), std::string::npos) << full;
}
