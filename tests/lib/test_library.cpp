// libshotscene through its public header alone, against the command line:
// the same files from analyse() and write() as from the program, the
// program's messages in the errors, and a cancelled run writing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/output_names.hpp"
#include "shotscene/shotscene.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using libshotscene::Error;
using libshotscene::Output;

namespace {

// Every file below `dir`, by its path relative to it.
std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lines of a text, the last one with or without its end of line.
int linesOf(const std::string& text) {
    const auto ends = std::count(text.begin(), text.end(), '\n');
    return static_cast<int>(ends) + (!text.empty() && text.back() != '\n');
}

class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clip_ = new fixtures::TempDir;
        ASSERT_TRUE(fixtures::writeMixedClip(clip_->file("mixed.avi")));
    }
    static void TearDownTestSuite() { delete clip_; }
    static std::string clip() { return clip_->file("mixed.avi"); }
    static fixtures::TempDir* clip_;
};
fixtures::TempDir* Library::clip_ = nullptr;

// Every output the program has, in a folder of its own for stills and
// clips, file for file the program's bytes.
// Every output of the table with a keyword is the library's by that name,
// in the table's order.
TEST(LibraryNames, NamesEveryOutput) {
    std::vector<std::string> keywords, named;
    for (const shotscene::OutputName& row : shotscene::kOutputNames)
        if (*row.keyword != '\0') keywords.emplace_back(row.keyword);
    for (const Output output : libshotscene::everyOutput()) {
        named.emplace_back(libshotscene::nameOf(output));
        Output found{};
        EXPECT_TRUE(libshotscene::outputNamed(named.back(), found) && found == output) << named.back();
    }
    EXPECT_EQ(named, keywords);
}

TEST_F(Library, WritesEveryOutputAsTheCommandLineDoes) {
    const fixtures::TempDir out;
    const std::string tool = out.file("tool"), library = out.file("library");
    // Every output's option; the single files beside the lists are all but
    // the scene evidence, which only the sequential grouping has.
    std::vector<std::string> args = {"shotscene", "--quiet", "-o", tool, "--threads", "2"};
    std::size_t singles = 0;
    for (const shotscene::OutputName& row : shotscene::kOutputNames) {
        singles += row.form == shotscene::NameForm::Suffix && row.output != shotscene::Output::SceneStats;
        if (row.output == shotscene::Output::Stills || row.output == shotscene::Output::Clips)
            args.push_back(std::string(row.option) + "=" + tool + "/" + row.keyword);
        else if (*row.help != '\0')
            args.emplace_back(row.option);
    }
    args.push_back(clip());
    const fixtures::ProcessResult run = fixtures::runProcess(SHOTSCENE_BINARY, args);
    ASSERT_EQ(run.status, 0) << run.err;

    const libshotscene::Analysis analysis = libshotscene::analyse(clip(), {.threads = 2});
    libshotscene::OutputPlan plan;
    plan.folder = library;
    for (const Output output : libshotscene::everyOutput()) plan.outputs.insert(output);
    plan.stills.folder = library + "/stills";
    plan.clips.folder = library + "/clips";
    plan.threads = 2;
    const libshotscene::Written written = libshotscene::write(analysis, plan);

    const std::vector<std::string> names = filesBelow(tool);
    ASSERT_EQ(filesBelow(library), names);
    for (const std::string& name : names) {
        // The report names its video relative to itself: the same path from both folders.
        EXPECT_EQ(fixtures::readFile(library + "/" + name), fixtures::readFile(tool + "/" + name)) << name;
    }
    EXPECT_EQ(written.files.size(), singles);
    EXPECT_EQ(written.stills, 3 * analysis.shots().size());
    EXPECT_EQ(written.clips, analysis.shots().size());

    // The records say what the files say.
    EXPECT_EQ(static_cast<int>(analysis.shots().size()),
              linesOf(fixtures::readFile(tool + "/mixed_shots.txt")));
    EXPECT_EQ(static_cast<int>(analysis.scenes().size()),
              linesOf(fixtures::readFile(tool + "/mixed_scenes.txt")));
    EXPECT_EQ(static_cast<int>(analysis.frames().size()), analysis.video().frameCount);
    EXPECT_EQ(linesOf(fixtures::readFile(tool + "/mixed_stats.csv")), analysis.video().frameCount + 1);
    EXPECT_EQ(analysis.shots().front().first, 1);
    EXPECT_EQ(analysis.shots().back().last, analysis.video().frameCount);
    EXPECT_EQ(analysis.scenes().back().lastShot, static_cast<int>(analysis.shots().size()));
    EXPECT_FALSE(analysis.decisions().empty());
}

// The statistics bring the scene evidence when the scenes were grouped
// sequentially, and only then.
TEST_F(Library, StatisticsWithTheSceneEvidenceOfASequentialGrouping) {
    for (const libshotscene::SceneMethod method :
         {libshotscene::SceneMethod::Voting, libshotscene::SceneMethod::Sequential}) {
        const bool sequential = method == libshotscene::SceneMethod::Sequential;
        SCOPED_TRACE(sequential ? "sequential" : "voting");
        const fixtures::TempDir out;
        libshotscene::OutputPlan plan;
        plan.folder = out.path();
        plan.outputs = {Output::Stats};
        const libshotscene::Written written =
            libshotscene::write(libshotscene::analyse(clip(), {.sceneMethod = method}), plan);
        std::vector<std::string> expected = {"mixed_scenes.srt", "mixed_scenes.txt", "mixed_shots.srt",
                                             "mixed_shots.txt", "mixed_stats.csv"};
        if (sequential) expected.insert(expected.begin(), "mixed_scene_stats.csv");
        EXPECT_EQ(filesBelow(out.path()), expected);
        EXPECT_EQ(written.files.size(), expected.size());
        EXPECT_EQ(std::count(written.files.begin(), written.files.end(), out.file("mixed_scene_stats.csv")),
                  sequential ? 1 : 0);
    }
}

// The program's message and a kind a caller can act on.
TEST_F(Library, FailuresCarryTheCommandLinesMessages) {
    const fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeFile(dir.file("notes.mp4"), "not a video\n"));
    const struct {
        std::string path;
        Error::Kind kind;
    } cases[] = {{dir.file("missing.mp4"), Error::Kind::MissingFile},
                 {dir.path(), Error::Kind::Folder},
                 {dir.file("notes.mp4"), Error::Kind::NotAVideo}};
    for (const auto& c : cases) {
        const fixtures::ProcessResult run =
            fixtures::runProcess(SHOTSCENE_BINARY, {"shotscene", "--quiet", c.path});
        try {
            libshotscene::analyse(c.path);
            ADD_FAILURE() << c.path << " was analysed";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.path;
            EXPECT_NE(run.err.find(e.what()), std::string::npos) << e.what() << "\n" << run.err;
        }
    }
}

// The analysis is made in memory: nothing appears in the temporary folder
// while it runs (per-frame data that does not fit in memory goes to files
// that have no name), and its lists are those the program writes.
TEST_F(Library, AnalysesInMemory) {
    const fixtures::TempDir temporary, out;
    const char* before = std::getenv("TMPDIR");
    const std::string earlier = before != nullptr ? before : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    std::string seen;
    const libshotscene::Callbacks told{[&](const libshotscene::ProgressReport&) {
                                           for (const auto& entry : fs::directory_iterator(temporary.path()))
                                               seen += entry.path().string() + "\n";
                                       },
                                       {}};
    const libshotscene::Analysis analysis = libshotscene::analyse(clip(), {.threads = 2}, told);
    if (before != nullptr)
        setenv("TMPDIR", earlier.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(seen, "");

    const fixtures::ProcessResult run = fixtures::runProcess(
        SHOTSCENE_BINARY, {"shotscene", "--quiet", "-o", out.file("tool"), "--threads", "2", clip()});
    ASSERT_EQ(run.status, 0) << run.err;
    libshotscene::OutputPlan plan;
    plan.folder = out.file("library");
    libshotscene::write(analysis, plan);
    for (const char* list : {"mixed_shots.txt", "mixed_shots.srt", "mixed_scenes.txt", "mixed_scenes.srt"})
        EXPECT_EQ(fixtures::readFile(out.file("library/") + list),
                  fixtures::readFile(out.file("tool/") + list))
            << list;
}

// Progress is told stage by stage; a cancel stops the analysis, and a
// cancelled or refused write replaces nothing.
TEST_F(Library, CancellingStopsAndWritesNothing) {
    std::vector<std::string> stages;
    const libshotscene::Callbacks told{[&stages](const libshotscene::ProgressReport& told) {
                                           if (stages.empty() || stages.back() != told.stage)
                                               stages.push_back(told.stage);
                                       },
                                       {}};
    const libshotscene::Analysis analysis = libshotscene::analyse(clip(), {}, told);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "shots");

    const libshotscene::Callbacks cancel{{}, [] { return true; }};
    try {
        libshotscene::analyse(clip(), {}, cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Cancelled);
    }
    const fixtures::TempDir out;
    libshotscene::OutputPlan plan;
    plan.folder = out.path();
    plan.outputs = {Output::Report};
    EXPECT_THROW(libshotscene::write(analysis, plan, cancel), Error);
    EXPECT_TRUE(filesBelow(out.path()).empty());
    // A statistics file of the user's naming must not replace the video.
    plan.outputs = {Output::Stats};
    plan.statsPath = clip();
    try {
        libshotscene::write(analysis, plan);
        ADD_FAILURE() << "the video was replaced";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Output);
    }
    EXPECT_TRUE(filesBelow(out.path()).empty());
}

}  // namespace
