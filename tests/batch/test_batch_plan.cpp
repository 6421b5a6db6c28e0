// What a batch is made of: the videos found, where their files go, the
// collisions refused, how the cores are shared and each video's command.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "batch/batch_options.hpp"
#include "batch/inputs.hpp"
#include "batch/job_threads.hpp"
#include "batch/outputs.hpp"
#include "batch/plan.hpp"
#include "batch/progress.hpp"
#include "batch/runner.hpp"
#include "batch/summary.hpp"
#include "batch/text.hpp"
#include "support/fixtures.hpp"

namespace {

// Each name goes to takenFromFolder alone, without its folder. With no globs the last extension
// decides, whatever its case, so "CLIP.MKV" and "show.ep1.avi" are taken. ".mp4" and "mp4" are
// not: one has nothing before the dot, the other no dot. Globs replace the extension rule rather
// than add to it: "clip.mp4" is refused under "*.mkv", and "raw.dat" is taken because one of its
// two patterns fits.
TEST(BatchInputs, FolderFilesAreTakenByExtensionOrGlob) {
    struct Case {
        const char* name;
        std::vector<std::string> globs;
        bool taken;
    };
    // The batch's own outputs lie beside the videos, so _shots.txt, _shots.srt and _analysis.json
    // must not come back as inputs on the next run over the same folder.
    const std::vector<Case> cases = {
        {"clip.mp4", {}, true},          {"CLIP.MKV", {}, true},
        {"show.ep1.avi", {}, true},      {"clip_shots.txt", {}, false},
        {"clip_shots.srt", {}, false},   {"clip_analysis.json", {}, false},
        {".mp4", {}, false},             {"mp4", {}, false},
        {"clip.mp4", {"*.mkv"}, false},  {"clip.mkv", {"*.mkv"}, true},
        {"raw.dat", {"*.dat", "*.mkv"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(batch::takenFromFolder(c.name, c.globs), c.taken) << c.name;
}

// One call gets a folder, a video already in that folder, two list files and standard input. A
// video named more than once keeps the place where it was first met.
TEST(BatchInputs, FoldersListsAndStandardInputGiveEachVideoOnce) {
    fixtures::TempDir dir;
    // b.mp4 is written before a.mkv, so the expected order below shows that a folder's videos are
    // sorted, not taken as created. The two .txt files must be left out, and deep/c.mov shows that
    // subfolders are walked.
    for (const char* name : {"tv/b.mp4", "tv/a.mkv", "tv/deep/c.mov", "tv/notes.txt", "tv/a_shots.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        fixtures::writeFile(dir.file(name), "x");
    }
    // Only one.mp4 is new here. The "#" line and the blank line are skipped, the "\r" of a Windows
    // line end is cut off, and tv/a.mkv has already come from the folder.
    fixtures::writeFile(dir.file("list.txt"),
                        "# archive list\n" + dir.file("one.mp4") + "\r\n\n" + dir.file("tv/a.mkv") + "\n");
    // A list with NUL bytes is split at those instead of at line breaks. std::string(1, '\0') is
    // needed to write them: "\0" passed as a C string would end at once and append nothing.
    fixtures::writeFile(dir.file("nul.list"), dir.file("two words.mp4") + std::string(1, '\0') +
                                                  dir.file("#three.mp4") + std::string(1, '\0'));
    // Stands in for the real standard input, which the list name "-" stands for.
    std::istringstream stdinStream(dir.file("four.mp4") + "\n");
    std::vector<std::string> problems, unreadable;
    const std::vector<std::string> videos = batch::gatherVideos(
        {dir.file("tv"), dir.file("tv/b.mp4")}, {dir.file("list.txt"), dir.file("nul.list"), "-"}, {},
        stdinStream, problems, unreadable);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(unreadable.empty());
    // Inputs come first, then the lists in the order given, each in its own line order. tv/b.mp4
    // and tv/a.mkv appear once although both were named twice.
    const std::vector<std::string> expected = {dir.file("tv/a.mkv"), dir.file("tv/b.mp4"),
                                               dir.file("tv/deep/c.mov"), dir.file("one.mp4"),
                                               dir.file("two words.mp4"), dir.file("#three.mp4"),
                                               dir.file("four.mp4")};
    EXPECT_EQ(videos, expected);

    std::istringstream none;
    // Emptied so that the count below is that of the second call alone.
    problems.clear();
    batch::gatherVideos({dir.file("missing.mp4")}, {dir.file("missing.list")}, {}, none, problems,
                        unreadable);
    // Both problems come back from one call: a missing input does not keep the lists from being
    // looked at. The assertion also guards the two indexed reads that follow.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("missing.mp4\" does not exist"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("missing.list"), std::string::npos) << problems[1];
}

// outputBase is the path that suffixes such as _shots.txt are added to. The file name is cut at
// its first dot, so show.ep1.mp4 gives "show". With no output folder the base stays beside the
// video, with one only the file name is kept, and with mirroring the video's whole folder path is
// rebuilt below it.
TEST(BatchPlan, OutputsGoNextToTheVideoIntoTheFolderOrMirrored) {
    struct Case {
        std::string video, outputDir;
        bool mirror;
        std::string outputBase;
    };
    // Mirrored paths are tidied first: "./a/../c/clip.mp4" becomes "c/clip.mp4" and so
    // "out/c/clip". An absolute path loses its leading slash, or joining it to "out" would throw
    // "out" away: "/data/tv/clip.mp4" gives "out/data/tv/clip".
    const std::vector<Case> cases = {
        {"a/show.ep1.mp4", "", false, "a/show"},
        {"a/clip.mp4", "out", false, "out/clip"},
        {"a/b/clip.mp4", "out", true, "out/a/b/clip"},
        {"./a/../c/clip.mp4", "out", true, "out/c/clip"},
        {"clip.mp4", "out", true, "out/clip"},
        {"/data/tv/clip.mp4", "out", true, "out/data/tv/clip"},
        // A backslash is part of the file name, not a folder separator.
        {"a\\b.mp4", "out", false, "out/a\\b"},
        {"d/a\\b.mp4", "out", true, "out/d/a\\b"},
    };
    for (const Case& c : cases) {
        const std::vector<batch::Job> jobs = batch::planJobs({c.video}, c.outputDir, c.mirror);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].outputBase, c.outputBase) << c.video;
    }
    // A relative path that climbs above the current folder must not carry its ".." along, or the
    // mirrored files would land outside "out". Only that is checked, not the exact base chosen
    // instead.
    const batch::Job outside = batch::planJobs({"../x/clip.mp4"}, "out", true)[0];
    EXPECT_EQ(outside.outputBase.find(".."), std::string::npos) << outside.outputBase;
}

// Two videos collide when their output bases are equal, even if their names differ. The count is
// one for each video that finds its base already in use, not one for each pair: x.mp4, x.mkv and
// x.avi give 2, not 3.
TEST(BatchPlan, VideosThatWouldWriteTheSameFilesAreNamedBoth) {
    struct Case {
        std::vector<std::string> videos;
        std::string outputDir;
        bool mirror;
        std::size_t collisions;
        std::string hint;
    };
    // In the last row clip.mp4 and clip.b.mp4 both shorten to "clip", while clip_b.mp4 keeps
    // "clip_b", which makes one collision. "a/./clip.mkv" counts as lying in "a". The hint depends
    // on the cause: --mirror helps when an output folder throws different folders together, but
    // within one folder only renaming does.
    const std::vector<Case> cases = {
        {{"a/show.ep1.mp4", "a/show.ep2.mp4"}, "", false, 1, "rename one"},
        {{"a/show.ep1.mp4", "b/show.ep2.mp4"}, "", false, 0, ""},
        {{"a/clip.mp4", "b/clip.mkv"}, "out", false, 1, "--mirror"},
        {{"a/clip.mp4", "b/clip.mkv"}, "out", true, 0, ""},
        {{"a/clip.mp4", "a/./clip.mkv"}, "", false, 1, "rename one"},
        {{"a/x.mp4", "a/x.mkv", "a/x.avi"}, "", false, 2, "rename one"},
        {{"clip.mp4", "clip.b.mp4", "clip_b.mp4"}, "", false, 1, "rename one"},
    };
    for (const Case& c : cases) {
        // outputChoice({}) is the choice of outputs made with no shotscene options given.
        const std::vector<batch::Collision> collisions =
            batch::findCollisions(batch::planJobs(c.videos, c.outputDir, c.mirror), batch::outputChoice({}));
        // Has to be an assertion, since the message is read from collisions[0].
        ASSERT_EQ(collisions.size(), c.collisions) << c.videos[0] << " " << c.videos[1];
        if (c.collisions == 0) continue;
        // The first collision pairs the first two videos of the row, which is why the rows list a
        // colliding pair at the front.
        const std::string& message = collisions[0].message;
        EXPECT_NE(message.find("\"" + c.videos[0] + "\""), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + c.videos[1] + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.hint), std::string::npos) << message;
    }
}

// A 0 for jobs or threads means that the user left it open, and chooseSplit fills it in from the
// cores and the number of videos. Values given by the user stand even above the cores: 4 jobs of 4
// threads on 15 cores stay as asked, and so do 3 threads on 2 cores.
TEST(BatchSplit, CoresAreSharedWithoutOversubscription) {
    struct Case {
        int cores, videos, jobs, threads;
        batch::Split expected;
    };
    // With 3 jobs given, 15 / 3 leaves 5 threads each, and with 5 threads given, 15 / 5 leaves 3
    // jobs. There are never more jobs than videos: 8 jobs for 2 videos become 2, each with the 1
    // thread that 15 / 8 allows. A single video gets 7 threads, not all 15. One core still gives
    // one job with one thread.
    const std::vector<Case> cases = {
        {15, 100, 0, 0, {15 / batch::kDefaultThreadsPerVideo, batch::kDefaultThreadsPerVideo}},
        {15, 100, 3, 0, {3, 5}},
        {15, 100, 0, 5, {3, 5}},
        {15, 100, 4, 4, {4, 4}},
        {15, 2, 0, 0, {2, 3}},
        {15, 1, 0, 0, {1, 7}},
        {15, 2, 8, 0, {2, 1}},
        {1, 100, 0, 0, {1, 1}},
        {2, 100, 0, 3, {1, 3}},
    };
    for (const Case& c : cases) {
        const batch::Split s = batch::chooseSplit(c.cores, c.videos, c.jobs, c.threads);
        EXPECT_EQ(s.jobs, c.expected.jobs) << c.cores << " cores, " << c.videos << " videos";
        EXPECT_EQ(s.threads, c.expected.threads) << c.cores << " cores, " << c.videos << " videos";
    }
}

// The order of the arguments matters at the end: the video starts with a dash, and only the "--"
// before it keeps shotscene from reading it as an option. The shared options stand in the middle
// in their given order.
TEST(BatchPlan, EachVideoRunsWithTheSharedOptionsAndItsFolder) {
    batch::RunSettings settings;
    settings.shotscene = "/bin/shotscene";
    settings.threads = 3;
    settings.toolOptions = {"--json", "--method=x"};
    batch::Job job;
    job.video = "-odd.mp4";
    job.outputDir = "out/a";
    const std::vector<std::string> expected = {"/bin/shotscene", "--quiet", "--threads", "3", "--json",
                                               "--method=x", "--output-dir", "out/a", "--", "-odd.mp4"};
    EXPECT_EQ(batch::childCommand(job, settings), expected);
}

// The parser sorts arguments three ways: the batch's own options, options handed on to shotscene,
// and videos. To do so it must know which shotscene options take a value: "--csv dir" leaves "dir"
// as an input, while "--method m2" swallows its value and is handed on as "--method=m2".
TEST(BatchOptions, ShotsceneOptionsArePassedOnAndTheSharedOnesTakenOver) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inputs, toolOptions;
        std::string outputDir;
        int threads;
    };
    // Behind "--" the words are handed on as they stand, so "--report x" stays two words. The
    // output folder, threads and --quiet are picked out even there, because childCommand sets
    // those three itself for each video.
    const std::vector<Case> cases = {
        {{"--json", "a.mp4", "--csv", "dir"}, {"a.mp4", "dir"}, {"--json", "--csv"}, "", 0},
        {{"--method", "m2", "--device=cpu", "a.mp4"}, {"a.mp4"}, {"--method=m2", "--device=cpu"}, "", 0},
        {{"--image-format", "png", "--split-by", "scenes", "a.mp4"},
         {"a.mp4"},
         {"--image-format=png", "--split-by=scenes"},
         "",
         0},
        {{"--edl", "--fps=25", "a.mp4"}, {"a.mp4"}, {"--edl", "--fps=25"}, "", 0},
        {{"--scene-method", "sequential", "a.mp4"}, {"a.mp4"}, {"--scene-method=sequential"}, "", 0},
        // Every option of shotscene's table that takes a value keeps it.
        {{"--save-images", "--image-format", "png", "--split-video", "--split-by", "scenes", "a.mp4"},
         {"a.mp4"},
         {"--save-images", "--image-format=png", "--split-video", "--split-by=scenes"},
         "",
         0},
        {{"-o", "out", "--threads", "3", "a.mp4"}, {"a.mp4"}, {}, "out", 3},
        // After "--" everything is shotscene's; the shared ones are still the batch's.
        {{"a.mp4", "--", "--report", "x", "-o", "out", "--threads=2", "--quiet"},
         {"a.mp4"},
         {"--report", "x"},
         "out",
         2},
    };
    for (const Case& c : cases) {
        // The first element is the program's name, as in main.
        std::vector<std::string> args = {"shotscene-batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers reach into the strings of args, so args must not be changed once this loop
        // has begun.
        for (std::string& a : args) argv.push_back(a.data());
        batch::BatchOptions options;
        int status = 0;
        std::ostringstream out, err;
        ASSERT_EQ(batch::parseBatchCommandLine(static_cast<int>(argv.size()), argv.data(), options, status,
                                               out, err),
                  batch::ParseResult::Run)
            << err.str();
        // args[1] is the row's first argument and serves as its label, since args[0] is the same
        // in all rows.
        EXPECT_EQ(options.inputs, c.inputs) << args[1];
        EXPECT_EQ(options.toolOptions, c.toolOptions) << args[1];
        EXPECT_EQ(options.outputDir, c.outputDir) << args[1];
        EXPECT_EQ(options.threads, c.threads) << args[1];
        // In the last row --quiet is given after "--", so it is meant for shotscene and must not
        // silence the batch itself.
        EXPECT_FALSE(options.quiet) << args[1];
    }
}

TEST(BatchSummary, NamesAreWrittenToJsonAsTheirBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.mp4", "\"plain.mp4\""},
        {"caf\xc3\xa9.mp4", "\"caf\xc3\xa9.mp4\""},   // UTF-8 as it stands
        {"caf\xe9.mp4", "\"caf\\udce9.mp4\""},          // a Latin-1 byte
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // an encoded surrogate is no UTF-8
        {"a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
    };
    for (const auto& [bytes, json] : cases) {
        EXPECT_EQ(batch::jsonString(bytes), json);
        // The batch's own files keep the bytes exactly.
        EXPECT_EQ(batch::pathFrom(nlohmann::ordered_json::parse(batch::pathJson(bytes).dump())), bytes);
    }
}

// Every row of the batch's option table has its help and its handler, and
// a value the handler refuses is named in the usage error.
TEST(BatchOptions, EveryOptionIsDescribedAndRefusesWhatItCannotTake) {
    EXPECT_TRUE(batch::everyBatchOptionDescribed());
    // Messages name the long option even if the short one was typed, and a missing value gets the
    // same message as a bad one. "0x" is refused as zero times the duration, "3y" for its suffix.
    // After "--" the shared options are held to the same ranges. "-1" after --task-index is read
    // as its value, not as another option.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-j", "0", "a.mp4"}, "--jobs (-j) needs a number from 1 to 4096"},
        {{"a.mp4", "--jobs"}, "--jobs (-j) needs a number from 1 to 4096"},
        {{"--threads=1025", "a.mp4"}, "--threads needs a number from 1 to 1024"},
        {{"a.mp4", "--", "--threads", "x"}, "--threads needs a number from 1 to 1024"},
        {{"--timeout", "3y", "a.mp4"},
         "--timeout needs a number of seconds above 0, or N times the duration as Nx"},
        {{"--timeout", "0x", "a.mp4"},
         "--timeout needs a number of seconds above 0, or N times the duration as Nx"},
        {{"--max-tries", "0", "a.mp4"}, "--max-tries needs a number from 1"},
        {{"--list=", "a.mp4"}, "--list (-l) needs a file ('-': standard input)"},
        {{"-o", "", "a.mp4"}, "--output-dir (-o) needs a folder"},
        {{"--cpus-per-task", "2000", "a.mp4"}, "--cpus-per-task needs a number from 1 to 1024"},
        {{"--task-index", "-1", "--collect"}, "--task-index needs a number from 0"},
        {{"a.mp4", "--method"}, "--method needs a value"},
        {{"-x", "a.mp4"}, "unknown option '-x' (shotscene's own options go after '--')"},
        {{"--collect", "a.mp4"}, "--collect takes no videos: they are those of the plan"},
    };
    for (const auto& [given, message] : cases) {
        std::vector<std::string> args = {"shotscene-batch"};
        args.insert(args.end(), given.begin(), given.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        batch::BatchOptions options;
        int status = 0;
        std::ostringstream out, err;
        // EXPECT rather than ASSERT, so that one wrong row does not hide those after it.
        EXPECT_EQ(batch::parseBatchCommandLine(static_cast<int>(argv.size()), argv.data(), options, status,
                                               out, err),
                  batch::ParseResult::Exit);
        EXPECT_EQ(status, batch::kRefused) << message;
        // Only the first line is compared. If there is no line break, find gives npos and substr
        // takes the whole text.
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), "shotscene-batch: " + message);
    }
}

// Normalising sorts the options, joins each value to its option with "=" and replaces other
// spellings of a value, such as "jpeg" by "jpg". Two command lines that ask for the same thing
// thus compare equal.
TEST(BatchOptions, TheSameOptionsWrittenTwoWaysAreOne) {
    EXPECT_EQ(batch::normaliseOptions({"--csv", "--json"}), batch::normaliseOptions({"--json", "--csv"}));
    EXPECT_EQ(batch::normaliseOptions({"--method", "extended", "--image-format", "jpeg"}),
              (std::vector<std::string>{"--image-format=jpg", "--method=extended"}));
    // --stats may stand with or without a value. A following word that is no option is its value,
    // but a following option is not, so "--stats --csv" on the next line stays two options.
    EXPECT_EQ(batch::normaliseOptions({"--stats", "all.csv"}), std::vector<std::string>{"--stats=all.csv"});
    EXPECT_EQ(batch::normaliseOptions({"--stats", "--csv"}), (std::vector<std::string>{"--csv", "--stats"}));
}

TEST(BatchProgress, TheTerminalLineNamesTheRunningVideosAndFitsOneLine) {
    std::ostringstream err;
    batch::Progress progress(err, /*terminal=*/true, /*quiet=*/false, 3);
    progress.setTotalBytes(3000);
    // Each redraw begins with the escape that clears the line, so the text after the last one is
    // what the terminal shows now. The 3 skips its characters: ESC, "[" and "K".
    const auto lastLine = [&] {
        const std::string text = err.str();
        return text.substr(text.rfind("\033[K") + 3);
    };
    progress.started("tv/first.mp4");
    // With 200 letters this name is longer than any line allowed below, so it can only fit by
    // being cut.
    progress.started("tv/" + std::string(200, 'n') + ".mp4");
    // Videos are shown in the order they were started and without their folder.
    EXPECT_NE(lastLine().find("2 running: first.mp4, nnn"), std::string::npos) << lastLine();
    EXPECT_LE(lastLine().size(), 79u);  // no terminal here: the width of one
    batch::Outcome ok;
    ok.status = batch::kOk;
    // 1000 of the 3000 bytes are now done, and from here the line is expected to give the time
    // left.
    progress.ended("tv/first.mp4", ok, true, 1000);
    EXPECT_NE(lastLine().find("1 running, "), std::string::npos) << lastLine();
    // The "n" is the start of the long name: the video still running follows straight after "left:
    // ".
    EXPECT_NE(lastLine().find(" left: n"), std::string::npos) << lastLine();
    EXPECT_EQ(lastLine().find("first.mp4"), std::string::npos) << lastLine();
}

// A video's line off a terminal counts its shots and scenes in words that
// agree with the numbers.
TEST(BatchProgress, CountsAgreeWithTheirNouns) {
    // Zero takes the plural. The bracket and the commas belong to the text looked for, so that "1
    // shot" cannot be found inside "1 shots" or "11 shot".
    const struct {
        long long shots, scenes;
        const char* says;
    } cases[] = {{1, 1, "(1 shot, 1 scene, "}, {2, 1, "(2 shots, 1 scene, "}, {0, 0, "(0 shots, 0 scenes, "}};
    for (const auto& c : cases) {
        std::ostringstream err;
        batch::Progress progress(err, /*terminal=*/false, /*quiet=*/false, 1);
        progress.started("a.mp4");
        batch::Outcome ok;
        ok.status = batch::kOk;
        ok.shots = c.shots;
        ok.scenes = c.scenes;
        progress.ended("a.mp4", ok, true, 1000);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
}

// Two rules work one after the other. A leading =, +, -, @ or tab gets a ' in front, then a field
// with a comma, quote or line break is put in quotes with its own quotes doubled. "+1.mp4" needs
// only the first, the HYPERLINK name both. An "=" further in is harmless, and a Latin-1 byte stays
// as it is, unlike in the JSON.
TEST(BatchSummary, CsvFieldsAreQuotedWhereNeeded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.mp4", "plain.mp4"},
        {"a,b.mp4", "\"a,b.mp4\""},
        {"say \"hi\".mp4", "\"say \"\"hi\"\".mp4\""},
        {"two\nlines", "\"two\nlines\""},
        // What a spreadsheet would take for a formula starts with a '.
        {"=HYPERLINK(\"http://x\",\"y\").mp4", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\").mp4\""},
        {"+1.mp4", "'+1.mp4"},
        {"-2.mp4", "'-2.mp4"},
        {"@sum.mp4", "'@sum.mp4"},
        {"\tx.mp4", "'\tx.mp4"},
        {"a=b.mp4", "a=b.mp4"},
        {"caf\xe9.mp4", "caf\xe9.mp4"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(batch::csvField(text), field);
}

}  // namespace
