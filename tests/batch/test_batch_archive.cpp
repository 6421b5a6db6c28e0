// Batches at the edges of real archives: names that are not UTF-8 or look
// like formulas, options that would make videos write the same files,
// collisions in a large folder, videos that end their process, exactly the
// files a run wrote, and Slurm plans checked before anything is submitted.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "batch_runs.hpp"

namespace {

namespace fs = std::filesystem;
using batchruns::batch;

// Parsing throws on text that is not whole JSON, so an empty or cut-off record fails the calling
// test instead of reading as a record without fields.
nlohmann::json recordOf(const std::string& path) { return nlohmann::json::parse(fixtures::readFile(path)); }

// The files of a folder (not below it), by name.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    // The set gives the names one fixed order whatever order the folder lists them in, so it can
    // be compared directly with the names taken from a record.
    return names;
}

TEST(BatchArchive, NamesThatAreNotUtf8AreKeptAsBytes) {
    fixtures::TempDir dir;
    // The single byte 0xE9 is é in Latin-1, but followed by a dot it is no valid UTF-8 sequence.
    // The dot also ends the hex escape in this literal; a following letter from a to f would be
    // read as part of it.
    const std::string latin1 = dir.file("caf\xe9.avi");
    batchruns::placeClip(latin1);
    batchruns::placeClip(dir.file("plain.avi"));
    const fixtures::ProcessResult r = batch({"--batch-dir", dir.path(), latin1, dir.file("plain.avi")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fixtures::readFile(dir.file("caf\xe9_shots.txt")).empty());
    // CSV: the bytes as they are.
    EXPECT_NE(fixtures::readFile(dir.file("batch.csv")).find("\n" + latin1 + ",ok,"), std::string::npos);
    // JSON: the byte as \udce9, which Python reads back to the name.
    const std::string json = fixtures::readFile(dir.file("batch.json"));
    // The backslash is doubled here, so the file must hold the escape itself as six characters.
    // 0xDC00 + 0xE9 = 0xDCE9 is the lone surrogate that Python's surrogateescape uses for the byte
    // 0xE9.
    EXPECT_NE(json.find("caf\\udce9.avi"), std::string::npos) << json;
    // The read-back by Python is an extra check: without a python3 on PATH it is left out and the
    // test goes on.
    if (std::system("python3 -c '' 2>/dev/null") == 0) {
        // os.fsencode turns the surrogate back into its byte, and doing it to both sides compares
        // bytes rather than text. Row 0 is the Latin-1 video because it was given first.
        const std::string check = "python3 -c 'import json, os, sys; rows = json.load(open(sys.argv[1]))[\"videos\"]; "
                                  "sys.exit(0 if os.fsencode(rows[0][\"video\"]) == os.fsencode(sys.argv[2]) else 1)' '" +
                                  dir.file("batch.json") + "' '" + latin1 + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << json;
    }
    // Every line of the journal is JSON too.
    const std::string journal = fixtures::readFile(dir.file("batch.jsonl"));
    // One line for each of the two videos, each ended by a line break, so a raw break inside an
    // entry would raise the count.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
    // Resumed from its record: skipped.
    const fixtures::ProcessResult again = batch({"--batch-dir", dir.path(), latin1});
    EXPECT_EQ(again.status, 0) << again.err;
    // The second batch writes its summary to the same folder, so this row replaces the earlier one
    // with status ok.
    EXPECT_NE(fixtures::readFile(dir.file("batch.csv")).find(latin1 + ",skipped,"), std::string::npos);

    // Through a Slurm plan, a task and the collection.
    ASSERT_EQ(batch({"--slurm", "--no-submit", "--force", "--batch-dir", dir.file("run"), latin1}).status, 0);
    // The plan holds one video, so index 0 is its only task. The name has to survive being written
    // to plan.json and read back by another process.
    const fixtures::ProcessResult task = batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
    EXPECT_EQ(task.status, 0) << task.err;
    const fixtures::ProcessResult collected = batch({"--collect", "--batch-dir", dir.file("run")});
    EXPECT_EQ(collected.status, 0) << collected.err;
    // The video already has a complete record from the first batch. The plan was made with
    // --force, which is why the row is expected to say ok and not skipped.
    EXPECT_NE(fixtures::readFile(dir.file("run/batch.csv")).find(latin1 + ",ok,"), std::string::npos);
}

// Each case must be refused as a whole before a single video is started, which the test sees from
// the exit status, the message and the untouched folder.
TEST(BatchArchive, OptionsThatNameOneOutputForEveryVideoAreRefused) {
    struct Case {
        std::vector<std::string> videos;
        std::vector<std::string> options;
        std::string message;  // "": runs
    };
    // The first two cases give one stats file to two videos, once in the batch's own form and once
    // after "--" with the value as a separate argument; the message joins the two either way. In
    // the last two, x/clip.avi and y/clip.avi lie in different folders, but their equal names meet
    // once both write into one shared folder.
    const std::vector<Case> cases = {
        {{"a.avi", "b.avi"}, {"--stats=all.csv"}, "--stats=all.csv would be written by every one of the 2 videos"},
        {{"a.avi", "b.avi"}, {"--", "--stats", "all.csv"}, "--stats=all.csv would be written"},
        {{"x/clip.avi", "y/clip.avi"}, {"--", "--split-video=clips"}, "would both write their pictures or clips"},
        {{"x/clip.avi", "y/clip.avi"}, {"--save-images=stills"}, "would both write their pictures or clips"},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        std::vector<std::string> args = {"--batch-dir", dir.file("summary")};
        for (const std::string& video : c.videos) {
            batchruns::placeClip(dir.file(video));
            args.push_back(dir.file(video));
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        const fixtures::ProcessResult r = batch(args);
        // In these tests 2 is the status of a batch refused before it starts, while 1 is that of a
        // batch that ended with a video not done.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Only the placed clips and folders may be there afterwards. The batch folder lies below
        // this one too, so a summary written in spite of the refusal would also be found.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".avi") << entry.path();
    }
}

TEST(BatchArchive, KeepGoingRunsTheVideosThatCollideWithNone) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    std::vector<std::string> args = {"--keep-going", "--shotscene", standIn, "--batch-dir", dir.path()};
    for (const char* name : {"v/show.ep1.quick.avi", "v/show.ep2.quick.avi", "v/quick.avi", "v/quick2.avi"}) {
        batchruns::placeClip(dir.file(name));
        args.push_back(dir.file(name));
    }
    const fixtures::ProcessResult r = batch(args);
    // With --keep-going a collision no longer refuses the batch with 2; the batch runs and ends
    // with 1 because two videos were not done.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("would both write"), std::string::npos) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at(dir.file("v/show.ep1.quick.avi")).at("status"), "collision");
    EXPECT_EQ(rows.at(dir.file("v/show.ep2.quick.avi")).at("status"), "collision");
    // The message on one side of a collision has to name the other video, so that a reader of the
    // summary knows which two to separate.
    EXPECT_NE(rows.at(dir.file("v/show.ep2.quick.avi")).at("message").get<std::string>().find("show.ep1"),
              std::string::npos);
    EXPECT_EQ(rows.at(dir.file("v/quick.avi")).at("status"), "ok");
    EXPECT_EQ(rows.at(dir.file("v/quick2.avi")).at("status"), "ok");
    const std::vector<std::string> runs = batchruns::takeRuns(dir);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_NE(r.err.find("2 ok, 0 skipped, 0 failed, 2 collision of 4"), std::string::npos) << r.err;
}

// The record's list of outputs is compared with what is really in the folder, then used: a missing
// output must cause a new run, and a changed order of options must not.
TEST(BatchArchive, TheRecordHoldsExactlyTheFilesTheRunWrote) {
    fixtures::TempDir dir;
    // x_y.avi's files start with "x_" too, and an old file of x's is not its run's.
    batchruns::placeClip(dir.file("x.avi"));
    // This second video runs in the same batch and folder, so finding x's outputs by the prefix
    // "x_" alone would also pick up x_y_shots.txt and the like.
    batchruns::placeClip(dir.file("x_y.avi"));
    fixtures::writeFile(dir.file("x_old.txt"), "earlier");
    // Both planted files exist before the run and carry x's prefix. This one even shares the stem
    // of the record x_batch.json, and neither may be listed as an output.
    fixtures::writeFile(dir.file("x_batch.mp4"), "not an output");
    const std::vector<std::string> args = {"--batch-dir", dir.file("summary"), "--edl", "--otio", "--csv",
                                           "--save-images", "--stats", dir.file("x.avi"), dir.file("x_y.avi")};
    const fixtures::ProcessResult r = batch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The recorded paths are compared with bare file names below, so they have to be relative to
    // the video's folder.
    std::set<std::string> recorded;
    const nlohmann::json record = recordOf(dir.file("x_batch.json"));
    for (const auto& output : record.at("outputs"))
        recorded.insert(output.at("path").get<std::string>());
    std::set<std::string> written;
    // A search with rfind at position 0 is a test for a prefix. What remains after the exclusions
    // is what the run of x.avi wrote, apart from its record, which does not list itself.
    for (const std::string& name : filesIn(dir.path()))
        if ((name.rfind("x_", 0) == 0 || name.rfind("x.", 0) == 0 || name.rfind("x-shot-", 0) == 0) &&
            name.rfind("x_y", 0) != 0 && name != "x.avi" && name != "x_batch.json" && name != "x_old.txt" &&
            name != "x_batch.mp4")
            written.insert(name);
    // Equality checks both directions: an output missing from the record and a file recorded
    // without belonging to the run each fail here.
    EXPECT_EQ(recorded, written);
    EXPECT_TRUE(recorded.count("x.edl") && recorded.count("x.otio") && recorded.count("x_stats.csv"));
    // Three pictures for each of the clip's three shots, so 9 names starting with "x-shot-".
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string& n) { return n.rfind("x-shot-", 0) == 0; }),
              3 * batchruns::kClipShots);

    // Removing any one of them redoes the video; the order of the options does not.
    std::vector<std::string> reordered = {"--batch-dir", dir.file("summary"), "--stats", "--save-images",
                                          "--csv", "--otio", "--edl", dir.file("x.avi")};
    ASSERT_EQ(batch(reordered).status, 0);
    EXPECT_EQ(batchruns::summaryRows(dir.file("summary")).at(dir.file("x.avi")).at("status"), "skipped");
    // The record still lists x.edl, so the next batch must notice that the file is gone and run
    // the video again, giving ok where the batch before gave skipped.
    fs::remove(dir.file("x.edl"));
    ASSERT_EQ(batch(reordered).status, 0);
    EXPECT_EQ(batchruns::summaryRows(dir.file("summary")).at(dir.file("x.avi")).at("status"), "ok");
    EXPECT_TRUE(fs::exists(dir.file("x.edl")));
}

// A batch killed while running a video cannot record how that run ended. The count of tries
// therefore has to be on disk before the video starts, or each new batch would die on the same
// video and never reach the next.
TEST(BatchArchive, AVideoThatEndsItsBatchEveryTimeIsQuarantined) {
    fixtures::TempDir dir;
    // A stand-in that, for the "killer" video, kills the batch running it.
    const std::string standIn = dir.file("killer-stand-in");
    // The empty loop leaves the last argument, the video, in $video. The lines from findBatch then
    // climb the parent processes up to the batch, because the direct parent is the video's
    // supervisor and killing that would not end the batch. Other videos go to the real program.
    fixtures::writeFile(standIn,
                        "#!/bin/sh\n"
                        "[ \"$1\" = --version ] && exec '" +
                            batchruns::kTool +
                            "' --version\n"
                            "for video; do :; done\n"
                            "case \"$video\" in *killer*)\n" +
                            batchruns::findBatch() +
                            // It ends by itself, whatever stop its batch's end brings.
                            "  trap '' TERM; kill -9 $batch; exit 1 ;;\n"
                            "esac\n"
                            "exec '" +
                            batchruns::kTool + "' \"$@\"\n");
    chmod(standIn.c_str(), 0755);
    // With -j 1 and this video given first, the batch dies before it gets to 2.avi.
    batchruns::placeClip(dir.file("1killer.avi"));
    batchruns::placeClip(dir.file("2.avi"));
    const std::vector<std::string> args = {"--shotscene", standIn, "-j", "1", "--max-tries", "2",
                                           "--batch-dir", dir.path(), dir.file("1killer.avi"), dir.file("2.avi")};
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const fixtures::ProcessResult r = batch(args);
        // SIGKILL is signal 9, so the status is 128 + 9 = 137. The signal cannot be caught, so the
        // batch has no chance to tidy up its record.
        EXPECT_EQ(r.status, 128 + SIGKILL) << attempt;
        const nlohmann::json record = recordOf(dir.file("1killer_batch.json"));
        EXPECT_EQ(record.at("status"), "running") << attempt;
        // Each new batch finds the record still at "running" and adds its own try to it: 1 after
        // the first batch, 2 after the second.
        EXPECT_EQ(record.at("tries"), attempt);
    }
    // The record now stands at 2 tries, the limit set by --max-tries. The third batch must pass
    // the video over without starting it, which is why it survives to write a summary and to run
    // 2.avi.
    const fixtures::ProcessResult r = batch(args);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rows = batchruns::summaryRows(dir.path());
    EXPECT_EQ(rows.at(dir.file("1killer.avi")).at("status"), "quarantined");
    EXPECT_NE(rows.at(dir.file("1killer.avi")).at("message").get<std::string>().find("2 times"), std::string::npos);
    EXPECT_EQ(rows.at(dir.file("2.avi")).at("status"), "ok");
}

// The three videos cover three answers of a dry run: a has a record but lost an output, b is
// complete, and c has never run.
TEST(BatchArchive, ADryRunSaysWhatWouldRunAndWhyAndRunsNothing) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) batchruns::placeClip(dir.file(name));
    const std::vector<std::string> args = {"--shotscene", standIn, "--batch-dir", dir.path(), dir.file("a.avi"),
                                           dir.file("b.avi")};
    ASSERT_EQ(batch(args).status, 0);
    // Emptying the log here makes the later check on it concern the dry run alone.
    batchruns::takeRuns(dir);
    fs::remove(dir.file("a_scenes.srt"));
    // Kept so that the dry run can be shown to leave the last real summary as it was.
    const std::string summary = fixtures::readFile(dir.file("batch.csv"));
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    dry.push_back(dir.file("c.avi"));
    const fixtures::ProcessResult r = batch(dry);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("run \"" + dir.file("a.avi") + "\": \"" + dir.file("a_scenes.srt") + "\" is missing"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("skipped \"" + dir.file("b.avi") + "\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run \"" + dir.file("c.avi") + "\": no record of a run"), std::string::npos) << r.out;
    // The two are a and c; b is counted in the 3 but is skipped.
    EXPECT_NE(r.out.find("2 of 3 videos would run"), std::string::npos) << r.out;
    EXPECT_TRUE(batchruns::takeRuns(dir).empty());
    EXPECT_EQ(fixtures::readFile(dir.file("batch.csv")), summary);
    EXPECT_FALSE(fs::exists(dir.file("c_batch.json")));
}

TEST(BatchArchive, ATimeoutCanScaleWithTheVideosDuration) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    fixtures::writeFile(dir.file("hang"), "");
    batchruns::placeClip(dir.file("hang.avi"));  // 2.64 s long: half of it is 1.32 s
    const fixtures::ProcessResult r =
        batch({"--shotscene", standIn, "--timeout", "0.5x", "--batch-dir", dir.path(), dir.file("hang.avi")});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto row = batchruns::summaryRows(dir.path()).at(dir.file("hang.avi"));
    EXPECT_EQ(row.at("status"), "timeout");
    // The limit is 66 frames / 25 fps * 0.5 = 1.32 s, and the message gives it in whole seconds as
    // 1.
    EXPECT_NE(row.at("message").get<std::string>().find("stopped after 1 s"), std::string::npos) << row;
    // A factor without a number is refused as a wrong option, before the video is looked at as
    // something to run.
    EXPECT_EQ(batch({"--timeout", "x", dir.file("hang.avi")}).status, 2);
}

// Rows of a query on an SQLite file, each row's columns joined by '|'.
std::vector<std::string> query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // Opened for reading only, a missing index is an error and gives no rows; the default mode
    // would create an empty database in its place.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        // The statement stays null when the SQL cannot be prepared, for example because a table is
        // missing. The result is then empty and shows up as a mismatch in the caller's comparison.
        while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // For a BLOB this returns the bytes unchanged, which lets the tests compare names
                // that are not UTF-8. A NULL column gives a null pointer and is joined as an empty
                // field, so it looks the same as an empty text.
                const unsigned char* text = sqlite3_column_text(s, c);
                if (c > 0) row += '|';
                if (text != nullptr) row += reinterpret_cast<const char*>(text);
            }
            rows.push_back(row);
        }
        // The statement has to be finalized before the connection is closed, since sqlite3_close
        // refuses to close while one is open. Finalizing a null statement does nothing.
        sqlite3_finalize(s);
    }
    // A handle can exist even when opening failed, so the close stands outside the branch.
    sqlite3_close(db);
    return rows;
}

TEST(BatchArchive, TheIndexHoldsEveryVideoWithItsOutputsAndIsRebuiltWhole) {
    fixtures::TempDir dir;
    const std::string latin1 = dir.file("caf\xe9.avi");
    batchruns::placeClip(latin1);
    batchruns::placeClip(dir.file("b.avi"));
    const std::vector<std::string> args = {"--batch-dir", dir.path(), "--index", dir.file("archive.sqlite"),
                                           "--csv", latin1, dir.file("b.avi")};
    ASSERT_EQ(batch(args).status, 0);
    const std::string db = dir.file("archive.sqlite");
    // Names are UTF-8 text (U+FFFD for a byte that is not), and their bytes
    // beside them where they differ.
    const std::string shown = dir.file("caf\xef\xbf\xbd.avi");
    // b.avi is plain UTF-8, so its video_bytes is NULL and its row ends with a bare bar, while the
    // Latin-1 row ends with the name's real bytes.
    EXPECT_EQ(
        query(db, "SELECT video, status, shots, options, video_bytes FROM videos ORDER BY position"),
        (std::vector<std::string>{shown + "|ok|3|--csv|" + latin1, dir.file("b.avi") + "|ok|3|--csv|"}));
    // Position 0 is the first video given. Its 6 outputs reappear in the total at the end of the
    // test: 2 videos * 6 = 12.
    EXPECT_EQ(query(db, "SELECT count(*) FROM outputs WHERE position = 0"), std::vector<std::string>{"6"});
    EXPECT_EQ(query(db, "SELECT path_bytes FROM outputs WHERE path LIKE '%_shots.csv' AND position = 0"),
              std::vector<std::string>{dir.file("caf\xe9_shots.csv")});
    // Python's sqlite3 reads it with its default settings, and gets the bytes back.
    const std::string script =
        "import os, sqlite3, sys\n"
        "rows = sqlite3.connect(sys.argv[1]).execute('SELECT video, video_bytes FROM videos ORDER BY "
        "position').fetchall()\n"
        "paths = [b if b is not None else os.fsencode(v) for v, b in rows]\n"
        "sys.exit(0 if paths == [os.fsencode(p) for p in sys.argv[2:]] else 1)\n";
    // The program is started with an argument list and no shell, so the raw byte in the name
    // arrives as it is. Python decodes it into a surrogate and os.fsencode in the script undoes
    // that.
    const fixtures::ProcessResult python =
        fixtures::runProcess("/usr/bin/python3", {"python3", "-c", script, db, latin1, dir.file("b.avi")});
    EXPECT_EQ(python.status, 0) << python.err;
    // Again: rebuilt, not added to.
    ASSERT_EQ(batch(args).status, 0);
    // The second batch finds both videos complete. Rows left from the first one would show as a
    // second group with status ok.
    EXPECT_EQ(query(db, "SELECT status, count(*) FROM videos GROUP BY status"), std::vector<std::string>{"skipped|2"});
    // Still 12 and not 24 or 0: old rows are gone, and skipped videos are listed with their
    // outputs all the same.
    EXPECT_EQ(query(db, "SELECT count(*) FROM outputs"), std::vector<std::string>{"12"});
}

// A fake scontrol on PATH that reports a small MaxArraySize.
class SmallArrayCluster {
public:
    // The folder goes to the front of PATH, so this scontrol is found before an installed one. The
    // change is made in the test's own environment and reaches the batch because child processes
    // inherit it.
    SmallArrayCluster() {
        fixtures::writeFile(dir_.file("scontrol"), "#!/bin/sh\necho 'MaxArraySize            = 3'\n");
        chmod(dir_.file("scontrol").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_ = path != nullptr ? path : "";
        setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    // The body of a destructor runs before the members are destroyed, so PATH no longer names the
    // folder by the time dir_ goes.
    ~SmallArrayCluster() { setenv("PATH", saved_.c_str(), 1); }
    // A copy would put PATH back a second time, possibly while the first object is still in use.
    SmallArrayCluster(const SmallArrayCluster&) = delete;
    SmallArrayCluster& operator=(const SmallArrayCluster&) = delete;

private:
    fixtures::TempDir dir_;
    std::string saved_;
};

TEST(BatchArchive, TheJobArrayFitsTheClustersMaxArraySize) {
    // It has to outlive both batches below, as each of them looks for scontrol through PATH.
    SmallArrayCluster cluster;
    fixtures::TempDir dir;
    std::vector<std::string> videos;
    for (int i = 0; i < 7; ++i) {
        std::string name = "v";
        name += std::to_string(i);
        videos.push_back(dir.file(name + ".avi"));
        batchruns::placeClip(videos.back());
    }
    std::vector<std::string> args = {"--slurm", "--no-submit", "--batch-dir", dir.file("run")};
    args.insert(args.end(), videos.begin(), videos.end());
    const fixtures::ProcessResult r = batch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Slurm's highest array index is MaxArraySize - 1, here 2, so there can be at most 3 tasks.
    // Seven videos then need chunks of 3, which gives tasks of 3, 3 and 1 with the indices 0 to 2.
    EXPECT_NE(fixtures::readFile(dir.file("run/slurm/batch.sbatch")).find("#SBATCH --array=0-2\n"), std::string::npos);
    // Chunks of 2 would need 4 tasks for 7 videos, and index 3 is past the limit. A chunk size the
    // user asked for is refused with the smallest one that fits, not silently raised.
    args.insert(args.begin(), {"--chunk", "2"});
    const fixtures::ProcessResult tooSmall = batch(args);
    EXPECT_EQ(tooSmall.status, 2);
    EXPECT_NE(tooSmall.err.find("MaxArraySize of 3 (--chunk 3 or more fits)"), std::string::npos) << tooSmall.err;
}

TEST(BatchArchive, JobScriptValuesAreQuotedOrRefused) {
    fixtures::TempDir dir;
    batchruns::placeClip(dir.file("a.avi"));
    struct Case {
        std::vector<std::string> options;
        std::string refusal;  // "": written
    };
    // An #SBATCH directive ends with its line, so a line break inside a value would turn the rest
    // of it into a command of the script. The last case collects characters that are allowed but
    // need quoting: spaces, a percent sign and double quotes.
    const std::vector<Case> cases = {
        {{"--batch-dir", dir.file("run\necho injected")}, "--batch-dir holds a line break"},
        {{"--batch-dir", dir.file("run"), "--sbatch=--time=1\necho injected"}, "holds a line break"},
        {{"--batch-dir", dir.file("run"), "--sbatch", "echo"}, "is not an option of sbatch"},
        {{"--batch-dir", dir.file("run\\n")}, "--batch-dir holds a backslash"},
        {{"--batch-dir", dir.file("run"), "--sbatch=--comment=a\\b"}, "holds a backslash"},
        {{"--batch-dir", dir.file("run"), "--setup", "module load a\necho injected"}, "one line each"},
        {{"--batch-dir", dir.file("run 50% \"x\""), "--sbatch=--comment=a b", "--setup", "module load ffmpeg",
          "--mem", "2G"},
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--slurm", "--no-submit"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.file("a.avi"));
        const fixtures::ProcessResult r = batch(args);
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.status, 2) << c.refusal;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string script = fixtures::readFile(dir.file("run 50% \"x\"/slurm/batch.sbatch"));
        // In a directive the value stands in double quotes with inner quotes escaped. Slurm
        // expands % patterns in the output name, so the folder's own percent sign is doubled,
        // while %A and %a stay single to become the array's job id and the task's index.
        EXPECT_NE(script.find("#SBATCH \"--output=" + dir.file("run 50%% \\\"x\\\"/slurm/logs/slurm-%A_%a.out") + "\"\n"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find("#SBATCH \"--comment=a b\"\n"), std::string::npos) << script;
        EXPECT_NE(script.find("#SBATCH \"--mem=2G\"\n"), std::string::npos) << script;
        EXPECT_NE(script.find("\nmodule load ffmpeg\n"), std::string::npos) << script;
        // This line is read by the shell and not by Slurm, so the same path stands in single
        // quotes with its percent sign and double quotes unchanged. The "$@" hands the script's
        // own arguments on to the task.
        EXPECT_NE(script.find(" --task '" + dir.file("run 50% \"x\"/slurm/plan.json") + "' \"$@\"\n"),
                  std::string::npos)
            << script;
    }
    // The refused cases used this folder as well, so none of them may have left its second line in
    // a script there.
    EXPECT_EQ(fixtures::readFile(dir.file("run/slurm/batch.sbatch")).find("injected"), std::string::npos);
}

TEST(BatchArchive, ATaskRunsOnlyTheShotsceneItsPlanNames) {
    fixtures::TempDir dir;
    const std::string tool = dir.file("tool");
    // Writes the tool again at the same path with another answer to --version, so that the path in
    // the plan stays valid and only the version differs.
    const auto writeTool = [&](const std::string& version) {
        fixtures::writeFile(tool, "#!/bin/sh\n[ \"$1\" = --version ] && { echo '" + version +
                                      "'; exit 0; }\nexec '" + batchruns::kTool + "' \"$@\"\n");
        chmod(tool.c_str(), 0755);
    };
    writeTool("shotscene 1");
    batchruns::placeClip(dir.file("a.avi"));
    ASSERT_EQ(batch({"--slurm", "--no-submit", "--shotscene", tool, "--batch-dir", dir.file("run"), dir.file("a.avi")})
                  .status,
              0);
    // The change comes after the plan was made and before its task starts, as when a program is
    // updated while jobs wait in the queue.
    writeTool("shotscene 2");
    const fixtures::ProcessResult r = batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is now \"shotscene 2\", the plan was made for \"shotscene 1\""), std::string::npos) << r.err;
    // The version is compared before the video is run, so there is no shot list from the other
    // version.
    EXPECT_FALSE(fs::exists(dir.file("a_shots.txt")));
    // Options shotscene refuses are refused before the plan is made.
    const fixtures::ProcessResult refused =
        batch({"--slurm", "--no-submit", "--batch-dir", dir.file("run2"), dir.file("a.avi"), "--", "--no-such"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("unknown option '--no-such'"), std::string::npos) << refused.err;
    // An option after "--" is meant for shotscene and is still checked while planning, so the
    // mistake shows up at once and not in every task of the array.
    EXPECT_FALSE(fs::exists(dir.file("run2/slurm/plan.json")));
}

// The steps build on each other: one plan, one video and one record serve all five, and what a
// step does depends on which job wrote the record before it.
TEST(BatchArchive, ForceRedoesVideosOnceForTheSubmissionThatAsked) {
    fixtures::TempDir dir;
    const std::string standIn = batchruns::writeStandIn(dir);
    batchruns::placeClip(dir.file("a.avi"));
    ASSERT_EQ(batch({"--slurm", "--no-submit", "--shotscene", standIn, "--batch-dir", dir.file("run"), dir.file("a.avi")})
                  .status,
              0);
    const std::vector<std::string> task = {"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"};
    std::vector<std::string> forcedTask = task;
    forcedTask.push_back("--force");
    struct Step {
        const char* job;  // SLURM_ARRAY_JOB_ID
        bool force;
        bool runs;
    };
    // The pair for job 101 is the point: both runs carry --force, but the second finds a record
    // made by the same job and must not repeat the work. Without that, a requeued job would redo
    // every video it had finished.
    const std::vector<Step> steps = {
        {"100", false, true},   // the first submission
        {"100", false, false},  // requeued: complete
        {"101", true, true},    // resubmitted with --force
        {"101", true, false},   // that job requeued: done already by it
        {"102", false, false},  // resubmitted without
    };
    for (const Step& step : steps) {
        // The batch is a child process and reads the job id from the environment it inherits, as
        // it would inside a real array task.
        setenv("SLURM_ARRAY_JOB_ID", step.job, 1);
        const fixtures::ProcessResult r = batch(step.force ? forcedTask : task);
        EXPECT_EQ(r.status, 0) << r.err;
        // Taking the runs also clears the log, so the count belongs to this step alone.
        EXPECT_EQ(batchruns::takeRuns(dir).size(), step.runs ? 1u : 0u) << step.job << (step.force ? " forced" : "");
        // Its own log, per job and attempt.
        EXPECT_TRUE(fs::exists(dir.file(std::string("run/slurm/logs/task-0.job-") + step.job + ".attempt-0.log")));
    }
    // Later tests run in the same process and would otherwise start their batches with the id of
    // the last step.
    unsetenv("SLURM_ARRAY_JOB_ID");
}

}  // namespace

// A run's message that is not UTF-8 (a Latin-1 name in shotscene's reason)
// keeps its bytes through the record: raw in the CSV and the index's BLOB,
// escaped on the log, whether the summary comes from the run or its record.
TEST(BatchArchive, MessagesThatAreNotUtf8KeepTheirBytesThroughTheRecord) {
    fixtures::TempDir dir;
    const std::string standIn = dir.file("latin1-stand-in");
    fixtures::writeFile(standIn,
                        "#!/bin/sh\n"
                        "[ \"$1\" = --version ] && exec '" +
                            batchruns::kTool +
                            "' --version\n"
                            "printf 'cannot read caf\\351\\n' >&2; exit 1\n");
    chmod(standIn.c_str(), 0755);
    batchruns::placeClip(dir.file("a.avi"));
    const std::string raw = "cannot read caf\xe9";
    const fixtures::ProcessResult r = batch({"--shotscene", standIn, "--batch-dir", dir.path(), "--index",
                                             dir.file("index.sqlite"), dir.file("a.avi")});
    EXPECT_EQ(r.status, 1) << r.err;
    // On the log the byte appears as the four characters \xe9, so the terminal gets no invalid
    // UTF-8.
    EXPECT_NE(r.err.find("cannot read caf\\xe9"), std::string::npos) << r.err;
    // The comma after the message shows that the field ends right behind the raw byte, with
    // nothing added or cut.
    EXPECT_NE(fixtures::readFile(dir.file("batch.csv")).find(raw + ","), std::string::npos);
    EXPECT_EQ(query(dir.file("index.sqlite"), "SELECT message_bytes FROM videos"),
              std::vector<std::string>{raw});
    // The summary of a batch that did not reach the video is its record's.
    ASSERT_EQ(batch({"--slurm", "--no-submit", "--shotscene", standIn, "--batch-dir", dir.file("run"),
                     dir.file("a.avi")})
                  .status,
              0);
    batch({"--task", dir.file("run/slurm/plan.json"), "--task-index", "0"});
    // The task has ended by now, so the collecting process can take the message only from what was
    // saved on disk. The byte must therefore survive being written to the record and read back.
    const fixtures::ProcessResult collected =
        batch({"--collect", "--batch-dir", dir.file("run"), "--index", dir.file("run/index.sqlite")});
    // Collecting worked, but its status is 1 because the video it reports on failed.
    EXPECT_EQ(collected.status, 1) << collected.err;
    EXPECT_NE(fixtures::readFile(dir.file("run/batch.csv")).find(raw + ","), std::string::npos)
        << fixtures::readFile(dir.file("run/batch.csv"));
    EXPECT_EQ(query(dir.file("run/index.sqlite"), "SELECT message_bytes FROM videos"),
              std::vector<std::string>{raw});
}
