// Whole batches through the built program: refusals before any work, videos
// that crash or hang, the summary against the files, and resuming.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "batch_runs.hpp"

// POSIX leaves it to the program to declare this. startBatch hands it to posix_spawn so that the
// batch gets the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using batchruns::batch;

// The path in double quotes, as messages name files.
std::string quoted(const std::string& path) { return std::string(1, '"').append(path).append(1, '"'); }

// Collisions are found while planning, so the batch can refuse with status 2 before a video is
// started. Afterwards the folder must hold nothing but the clips and directories.
TEST(BatchRuns, OutputCollisionsAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> videos;  // below the folder
        std::vector<std::string> options;
        std::string named;  // in the message
    };
    const std::vector<Case> cases = {
        {{"a/show.ep1.avi", "a/show.ep2.avi"}, {}, "rename one"},
        {{"a/clip.avi", "b/clip.avi"}, {"-o", "out"}, "--mirror"},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        fs::create_directories(dir.file("out"));
        std::vector<std::string> args = c.options;
        // The table is built before the temporary folder exists, so "out" is only a mark, replaced
        // here by the real path.
        for (std::string& a : args)
            if (a == "out") a = dir.file("out");
        for (const std::string& video : c.videos) {
            batchruns::placeClip(dir.file(video));
            args.push_back(dir.file(video));
        }
        args.insert(args.end(), {"--batch-dir", dir.file("summary")});
        const fixtures::ProcessResult r = batch(args);
        EXPECT_EQ(r.status, 2);
        // The message gives both videos in the order of the command line, each in quotes.
        EXPECT_NE(r.err.find(quoted(dir.file(c.videos[0])) + " and " + quoted(dir.file(c.videos[1]))),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Nothing was analysed and nothing written: no list, no record, no summary.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".avi") << entry.path();
    }
    // --mirror keeps the second case apart.
    fixtures::TempDir dir;
    // This is a new folder, not the one of the loop, so nothing from the refused runs can pass for
    // an output.
    fs::create_directories(dir.file("out"));
    batchruns::placeClip(dir.file("a/clip.avi"));
    batchruns::placeClip(dir.file("b/clip.avi"));
    const fixtures::ProcessResult r =
        batch({"-o", dir.file("out"), "--mirror", dir.file("a/clip.avi"), dir.file("b/clip.avi")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Mirroring rebuilds the absolute path below the output folder, for example
    // /tmp/t/out/tmp/t/a. The strings are joined with + because the path operator / would drop the
    // left side when the right one is absolute.
    for (const std::string& folder : {dir.file("out") + dir.file("a"), dir.file("out") + dir.file("b")})
        EXPECT_FALSE(fixtures::readFile(folder + "/clip_shots.txt").empty()) << folder;
}

// One batch meets a crash, a hang and a missing file among two good videos. Each must get its own
// row with its own status, and the good ones must still finish.
TEST(BatchRuns, CrashingAndHangingVideosDoNotStopTheBatch) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    fixtures::writeFile(dir.file("hang"), "");
    // Quick stand-in runs beside the crash and the hang, so that the short
    // time limit holds for them under any load.
    const std::vector<std::string> names = {"v/crash.avi", "v/quick1.avi", "v/hang.avi",
                                            "v/missing.avi", "v/quick2.avi"};
    // Two jobs let the other videos go on while one hangs, and the hanging one is stopped after
    // the 2 seconds of --timeout.
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "2", "--timeout", "2",
                                     "--batch-dir", dir.path()};
    for (const std::string& name : names) {
        if (name != "v/missing.avi") batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    // The missing video has to come from a list. Named on the command line it would make the whole
    // batch refuse with status 2, while from a list it only fails in its own row.
    fixtures::writeFile(dir.file("list"), dir.file("v/missing.avi") + "\n");
    // The loop above added it to the arguments, so it is taken out again here. It therefore comes
    // last in the batch, after quick2.avi.
    args.erase(std::find(args.begin(), args.end(), dir.file("v/missing.avi")));
    args.insert(args.end(), {"--list", dir.file("list")});
    const fixtures::ProcessResult r = batch(args);
    // Status 1 means that the batch ran to its end but not every video succeeded. 0 stands for
    // full success and 2 for a refused command line.
    EXPECT_EQ(r.status, 1) << r.err;

    // An exitStatus of -1 is this table's mark for a video that was never run, whose exit status
    // must be null in the summary.
    struct Row {
        std::string video, status;
        int exitStatus;
        std::string message;
    };
    // A run ended by a signal is given as 128 plus the signal's number, as shells do: 128 + 11 =
    // 139 for the crash and 128 + 15 = 143 for the one stopped at its time limit.
    const std::vector<Row> expected = {
        {"v/crash.avi", "crashed", 128 + SIGSEGV, "signal 11"},
        {"v/quick1.avi", "ok", 0, ""},
        {"v/hang.avi", "timeout", 128 + SIGTERM, "stopped after 2 s"},
        {"v/quick2.avi", "ok", 0, ""},
        {"v/missing.avi", "failed", -1, "does not exist"},
    };
    const auto rows = batchruns::summaryRows(dir.path());
    ASSERT_EQ(rows.size(), expected.size()) << r.err;
    for (const Row& e : expected) {
        // Rows are looked up by full path, so their order in the summary plays no part here. at()
        // throws if a video has no row.
        const auto& row = rows.at(dir.file(e.video));
        EXPECT_EQ(row.at("status"), e.status) << e.video;
        if (e.exitStatus >= 0) {
            EXPECT_EQ(row.at("exit_status"), e.exitStatus) << e.video;
        } else {
            EXPECT_TRUE(row.at("exit_status").is_null()) << e.video;
        }
        EXPECT_NE(row.at("message").get<std::string>().find(e.message), std::string::npos)
            << e.video << ": " << row.at("message");
        if (e.status == "ok") {
            EXPECT_EQ(row.at("frames"), 66) << e.video;
            EXPECT_EQ(row.at("shots"), 2) << e.video;
            EXPECT_EQ(row.at("scenes"), 1) << e.video;
        }
    }
    // Each run's standard error is kept beside its record.
    EXPECT_EQ(fixtures::readFile(dir.file("v/crash_batch.log")), "about to crash\n");
    // The quick run leaves no log, so a log beside a video points to a run that had something to
    // say.
    EXPECT_FALSE(fs::exists(dir.file("v/quick1_batch.log")));
    // The failures are named on standard error; the order of the CSV is the batch's.
    EXPECT_NE(r.err.find("crashed " + quoted(dir.file("v/crash.avi"))), std::string::npos) << r.err;
    const std::string csv = fixtures::readFile(dir.file("batch.csv"));
    // rfind with position 0 tests only whether the text starts this way. The crashed row has 139
    // and then empty frames, shots and scenes. The comparison stops before the seconds, which
    // differ from run to run. It also shows that the crash, first on the command line, is first in
    // the file.
    EXPECT_EQ(csv.rfind("video,status,exit_status,frames,shots,scenes,seconds,message,duration,fps,size,outputs\n" +
                            dir.file("v/crash.avi") + ",crashed,139,,,,",
                        0),
              0u)
        << csv;
}

// No --shotscene is given, so this goes through the real program. The summary's numbers are then
// checked against the files the runs wrote, not just against fixed values.
TEST(BatchRuns, SummaryMatchesTheOutputs) {
    fixtures::TempDir dir;
    fs::create_directories(dir.file("out"));
    batchruns::placeClip(dir.file("in/a.avi"));
    batchruns::placeClip(dir.file("in/deep/b.avi"));
    fixtures::writeFile(dir.file("in/notes.txt"), "not a video");
    // Without --batch-dir the summary is written to the output folder, which is where it is read
    // from below.
    const fixtures::ProcessResult r =
        batch({"-o", dir.file("out"), "--mirror", "--csv", dir.file("in")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = batchruns::summaryRows(dir.file("out"));
    // notes.txt gives no row: files in a folder that are not videos are passed over without a
    // failure.
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string video : {"in/a.avi", "in/deep/b.avi"}) {
        const auto& row = rows.at(dir.file(video));
        EXPECT_EQ(row.at("status"), "ok");
        EXPECT_EQ(row.at("frames"), batchruns::kClipFrames) << video;
        EXPECT_EQ(row.at("shots"), batchruns::kClipShots) << video;
        // The mirrored base is the output folder followed by the video's absolute path without its
        // extension.
        const std::string base = dir.file("out") + fs::path(dir.file(video)).replace_extension().string();
        const std::string shots = fixtures::readFile(base + "_shots.txt");
        const std::string scenes = fixtures::readFile(base + "_scenes.txt");
        // The shot list has one line per shot, each ended by a line break.
        EXPECT_EQ(std::count(shots.begin(), shots.end(), '\n'), batchruns::kClipShots) << shots;
        // The scene list's last line has no line break.
        EXPECT_EQ(row.at("scenes"), std::count(scenes.begin(), scenes.end(), '\n') + 1) << scenes;
        EXPECT_FALSE(fixtures::readFile(base + "_shots.csv").empty());
        EXPECT_GT(row.at("seconds").get<double>(), 0.0);
        // The video as its container gives it, and the files its run wrote.
        EXPECT_NEAR(row.at("duration").get<double>(), batchruns::kClipFrames / 25.0, 0.05) << video;
        // 25 can be held exactly in a double, so equality is fine here. The duration above is
        // allowed 0.05 s, slightly more than the 1 / 25 = 0.04 s of one frame.
        EXPECT_EQ(row.at("fps"), 25.0) << video;
        EXPECT_EQ(row.at("size"), static_cast<long long>(fs::file_size(dir.file(video)))) << video;
        const auto outputs = row.at("outputs").get<std::vector<std::string>>();
        // The summary lists all the files a run wrote, the one asked for with --csv among them.
        EXPECT_EQ(outputs.size(), 6u) << row;
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), base + "_shots.csv"), outputs.end()) << row;
    }
}

// Runs the batch once to completion, changes something, and runs it again.
TEST(BatchRuns, CompleteVideosAreSkippedUntilSomethingTheyDependOnChanges) {
    struct Case {
        const char* change;
        std::vector<std::string> againOptions;
        bool redone;
    };
    // "redone" is about a.avi. Threads and jobs have no say in whether a record still holds, while
    // the options passed to shotscene, the video and its outputs do. An older record that still
    // fits must be accepted, or an update of the batch would redo all finished work.
    const std::vector<Case> cases = {
        {"nothing", {}, false},
        {"nothing, other threads", {"--threads", "1", "-j", "1"}, false},
        {"--force", {"--force"}, true},
        {"other options", {"--json"}, true},
        {"the video rewritten", {}, true},
        {"an output removed", {}, true},
        {"an output rewritten", {}, true},
        {"the record damaged", {}, true},
        {"the record of the version before", {}, false},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        const std::string standIn = batchruns::writeStandIn(dir);
        batchruns::placeClip(dir.file("a.avi"));
        batchruns::placeClip(dir.file("b.avi"));
        // Both passes use this same command line. The second only adds the case's options.
        const std::vector<std::string> base = {"--shotscene", standIn, "--batch-dir", dir.path(),
                                               dir.file("a.avi"), dir.file("b.avi")};
        ASSERT_EQ(batch(base).status, 0) << c.change;
        ASSERT_EQ(batchruns::takeRuns(dir).size(), 2u);
        const std::string change = c.change;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new modification time
        // The clip is placed at the same path again. The pause above sees to it that its
        // modification time is a later one.
        if (change == "the video rewritten") batchruns::placeClip(dir.file("a.avi"));
        if (change == "an output removed") fs::remove(dir.file("a_scenes.srt"));
        if (change == "an output rewritten") fixtures::writeFile(dir.file("a_shots.txt"), "1 66 2 3 4\n");
        // The JSON breaks off before its closing brace. A record that cannot be read must count as
        // none: the video is run again and the batch still ends with 0.
        if (change == "the record damaged") fixtures::writeFile(dir.file("a_batch.json"), "{\"record\": 1");
        if (change == "the record of the version before") {
            // As the batch before wrote it: no tries, no job.
            nlohmann::json old = nlohmann::json::parse(fixtures::readFile(dir.file("a_batch.json")));
            old["record"] = 1;
            old.erase("tries");
            old.erase("job");
            fixtures::writeFile(dir.file("a_batch.json"), old.dump(1));
        }
        std::vector<std::string> again = c.againOptions;
        // The case's options go in front, before the videos of the base command line.
        again.insert(again.end(), base.begin(), base.end());
        const fixtures::ProcessResult r = batch(again);
        EXPECT_EQ(r.status, 0) << c.change << ": " << r.err;
        const std::vector<std::string> runs = batchruns::takeRuns(dir);
        // The runs are asked for a.avi by name, because b.avi may have been run again as well.
        const bool aRedone = std::find(runs.begin(), runs.end(), dir.file("a.avi")) != runs.end();
        EXPECT_EQ(aRedone, c.redone) << c.change;
        const auto rows = batchruns::summaryRows(dir.path());
        EXPECT_EQ(rows.at(dir.file("a.avi")).at("status"), c.redone ? "ok" : "skipped") << c.change;
        // A skipped video still shows its shots, although nothing was run for it in this pass.
        EXPECT_EQ(rows.at(dir.file("a.avi")).at("shots"), batchruns::kClipShots) << c.change;
        // --force and changed options concern both videos, so those two cases are left out. In the
        // others only a.avi was touched: it makes one run if redone, and b.avi must never add a
        // second.
        if (change != "--force" && change != "other options") {
            EXPECT_EQ(runs.size(), c.redone ? 1u : 0u) << c.change;
        }
    }
}

// Starts the batch without waiting for it.
pid_t startBatch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {batchruns::kBatch};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // The pointers reach into the strings of argv, so argv must be complete before this loop and
    // outlive the spawn.
    for (std::string& a : argv) raw.push_back(a.data());
    // posix_spawn takes no count and finds the end of the arguments by this null pointer.
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's standard error, which no caller reads.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Returns while the batch is still running, so the caller has to end it and collect it with
    // waitpid. The -1 set above lets callers check that a process was started.
    posix_spawn(&pid, batchruns::kBatch.c_str(), &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (without a time limit of its own: ctest's ends a test that never
// returns) until the stand-in has been given the video.
void waitForRun(const fixtures::TempDir& dir, const std::string& video) {
    for (;;) {
        if (fixtures::readFile(dir.file("runs.log")).find(video) != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// With one job the videos run strictly in turn, so the moment of the kill is known: 1 and 2 are
// done, 3hang is running and 4 has not begun. The second batch must do just the last two.
TEST(BatchRuns, AKilledBatchResumesWhereItStopped) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    fixtures::writeFile(dir.file("hang"), "");
    std::vector<std::string> videos;
    for (const char* name : {"1.avi", "2.avi", "3hang.avi", "4.avi"}) {
        batchruns::placeClip(dir.file(name));
        videos.push_back(dir.file(name));
    }
    // Earlier outputs of the hanging video with a record of another run: the
    // killed batch had removed that record before it started the video.
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "1", "--batch-dir", dir.path()};
    args.insert(args.end(), videos.begin(), videos.end());
    {
        // This earlier run uses the real program and a summary folder of its own, so that no
        // journal or summary is left in dir. Its record and outputs stay beside the video, since
        // no output folder is given.
        fixtures::TempDir other;
        const fixtures::ProcessResult earlier =
            batch({"--batch-dir", other.path(), "--csv", dir.file("3hang.avi")});
        ASSERT_EQ(earlier.status, 0) << earlier.err;
    }
    // Without this old "ok" record, finding "running" later would not show that the batch replaces
    // a record before it starts a video.
    ASSERT_TRUE(fs::exists(dir.file("3hang_batch.json")));

    const pid_t pid = startBatch(args);
    ASSERT_GT(pid, 0);
    // Killing any earlier could catch the batch before the first two videos were done.
    waitForRun(dir, dir.file("3hang.avi"));
    // SIGKILL cannot be caught, so the batch gets no chance to tidy up. What is found on disk is
    // what it had written as it went along.
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the process is really gone, so that it cannot change the files read below.
    waitpid(pid, &status, 0);
    // The record of the killed video says only that it was started.
    EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(dir.file("3hang_batch.json"))).at("status"), "running");
    EXPECT_FALSE(fs::exists(dir.file("4_shots.txt")));
    // The journal says what was done before the kill.
    const std::string journal = fixtures::readFile(dir.file("batch.jsonl"));
    // The journal gets one line for each finished video, here 1.avi and 2.avi. The video that was
    // running has none.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
    EXPECT_NE(journal.find(dir.file("2.avi")), std::string::npos) << journal;
    // Called only to throw away the runs of the killed batch.
    batchruns::takeRuns(dir);

    fs::remove(dir.file("hang"));
    const fixtures::ProcessResult r = batch(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> redone = {dir.file("3hang.avi"), dir.file("4.avi")};
    // The order is compared too: with one job, videos are run in the order they were given.
    EXPECT_EQ(batchruns::takeRuns(dir), redone);
    const auto rows = batchruns::summaryRows(dir.path());
    const std::vector<std::pair<std::string, std::string>> statuses = {
        {"1.avi", "skipped"}, {"2.avi", "skipped"}, {"3hang.avi", "ok"}, {"4.avi", "ok"}};
    for (const auto& [name, expected] : statuses) {
        EXPECT_EQ(rows.at(dir.file(name)).at("status"), expected) << name;
        // The summary is complete after resuming: the skipped videos have their counts as well as
        // those just run.
        EXPECT_EQ(rows.at(dir.file(name)).at("shots"), batchruns::kClipShots) << name;
    }
}

// SIGTERM can be handled, unlike the SIGKILL of the test before. The batch stops its running
// video, writes records and summary, and only then exits.
TEST(BatchRuns, AStoppedBatchStopsItsVideosAndSaysWhatIsDone) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    fixtures::writeFile(dir.file("hang"), "");
    std::vector<std::string> args = {"--shotscene", standIn, "-j", "1", "--batch-dir", dir.path()};
    for (const char* name : {"1.avi", "2hang.avi", "3.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    const pid_t pid = startBatch(args);
    ASSERT_GT(pid, 0);
    // By now 1.avi is done and 3.avi still waits behind the hanging video, which gives one video
    // for each of the three statuses below.
    waitForRun(dir, dir.file("2hang.avi"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The batch must end by its own exit, not be ended by the signal, which would mean that it had
    // not handled it. It still reports 128 + 15 = 143, as a shell would for SIGTERM.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const auto rows = batchruns::summaryRows(dir.path());
    // Videos that were never started get a row too, so the summary covers the whole batch.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(dir.file("1.avi")).at("status"), "ok");
    EXPECT_EQ(rows.at(dir.file("2hang.avi")).at("status"), "interrupted");
    EXPECT_EQ(rows.at(dir.file("3.avi")).at("status"), "not run");
    // The video's own record agrees with the summary. After a SIGKILL the same field still reads
    // "running".
    EXPECT_EQ(nlohmann::json::parse(fixtures::readFile(dir.file("2hang_batch.json"))).at("status"), "interrupted");

}

// All rows end with status 2 and leave no summary and no outputs. The last one is refused by
// shotscene rather than by the batch, which passes on options it does not know and quotes the
// answer.
TEST(BatchRuns, WrongCommandLinesAreRefused) {
    fixtures::TempDir dir;
    batchruns::placeClip(dir.file("a.avi"));
    batchruns::placeClip(dir.file("b.avi"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The row with "nowhere" has two things missing, the output folder and the video. Only the
    // video is a fault, as the folder could be made, and the check after the loop shows that it is
    // not made for a refused batch.
    const std::vector<Case> cases = {
        {{}, "no videos given"},
        {{"-j", "0", dir.file("a.avi")}, "--jobs"},
        {{"--mirror", dir.file("a.avi")}, "--mirror needs an output folder"},
        {{dir.file("nothing.avi")}, quoted(dir.file("nothing.avi")) + " does not exist"},
        {{"-o", dir.file("nowhere"), dir.file("nothing.avi")}, "does not exist"},
        {{"--glob", "*.none", dir.path()}, "no videos found"},
        // shotscene's own refusal stops the batch before any video.
        {{"-j", "1", "--no-such-option", dir.file("a.avi"), dir.file("b.avi")},
         "shotscene refused its command line: shotscene: unknown option '--no-such-option'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Gives all rows the same summary folder, so one check after the loop covers them all.
        args.insert(args.end(), {"--batch-dir", dir.file("summary")});
        const fixtures::ProcessResult r = batch(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("summary/batch.csv")));
    EXPECT_FALSE(fs::exists(dir.file("a_shots.txt")));
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    // -o names a folder that is made, as --batch-dir's is.
    const fixtures::ProcessResult r = batch({"-o", dir.file("new/out"), dir.file("a.avi")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("new/out/a_shots.txt")));
    EXPECT_TRUE(fs::exists(dir.file("new/out/batch.csv")));
}

// The array's pieces without a cluster: the script and plan written, one
// task run by hand, and what --collect makes of the records.
TEST(BatchRuns, CollectTellsDoneFromMissingAndChangedTasks) {
    fixtures::TempDir dir;
    // Three videos in chunks of 2 make two tasks: index 0 has a.avi and b.avi, index 1 has c.avi.
    // That is the "0-1" expected in the script. --no-submit only writes the files, so no cluster
    // is needed.
    std::vector<std::string> args = {"--slurm", "--no-submit", "--chunk", "2", "--batch-dir", dir.file("run")};
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    const fixtures::ProcessResult written = batch(args);
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string script = fixtures::readFile(dir.file("run/slurm/batch.sbatch"));
    EXPECT_NE(script.find("#SBATCH --array=0-1\n"), std::string::npos) << script;
    EXPECT_NE(script.find(" --task "), std::string::npos) << script;

    // Runs what the cluster would start as the first task. All it is given is the plan and its
    // index.
    const fixtures::ProcessResult task =
        batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
    ASSERT_EQ(task.status, 0) << task.err;
    const std::vector<std::pair<std::string, std::string>> before = {
        {"a.avi", "ok"}, {"b.avi", "ok"}, {"c.avi", "not run"}};
    // --collect runs nothing. It builds the summary from the videos' records, and its status is 1
    // as long as a video is not done, here c.avi.
    EXPECT_EQ(batch({"--collect", "--batch-dir", dir.file("run")}).status, 1);
    auto rows = batchruns::summaryRows(dir.file("run"));
    for (const auto& [name, status] : before) EXPECT_EQ(rows.at(dir.file(name)).at("status"), status) << name;
    EXPECT_EQ(rows.at(dir.file("a.avi")).at("shots"), batchruns::kClipShots);

    // The record of b.avi still tells of a good run, but one of its files is now gone. --collect
    // has to compare the record with the disk to notice.
    fs::remove(dir.file("b_shots.srt"));
    ASSERT_EQ(batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "1"}).status, 0);
    // Both tasks have run by now, yet the status stays 1 because of b.avi. It is "incomplete" and
    // not "not run", which tells a damaged result from a task that never came to it.
    EXPECT_EQ(batch({"--collect", "--batch-dir", dir.file("run")}).status, 1);
    rows = batchruns::summaryRows(dir.file("run"));
    const std::vector<std::pair<std::string, std::string>> after = {
        {"a.avi", "ok"}, {"b.avi", "incomplete"}, {"c.avi", "ok"}};
    for (const auto& [name, status] : after) EXPECT_EQ(rows.at(dir.file(name)).at("status"), status) << name;
}

}  // namespace
