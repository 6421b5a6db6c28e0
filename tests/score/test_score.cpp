// The scorer: reading ground truth and results, matching, and its table.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/detections.hpp"
#include "score/ground_truth.hpp"
#include "score/matching.hpp"
#include "score/report_table.hpp"

namespace {

using score::Kind;

// The initialiser is positional: kind, frame, start, end, the uncertain flag, class. A cut is
// located by its frame alone, so start and end stay 0.
score::TrueBoundary cut(int frame) { return {Kind::Cut, frame, 0, 0, false, "cut"}; }
// The mirror of cut(): a gradual boundary is located by start and end, and its frame stays 0.
score::TrueBoundary gradual(int start, int end) { return {Kind::Gradual, 0, start, end, false, "gradual"}; }

// One row of the matching table. It holds counts per kind only; the expected totals over both
// kinds are added up from these in the loop.
struct Case {
    std::string name;
    std::vector<score::TrueBoundary> truth;
    std::vector<score::Detection> found;
    // true positives, false positives, false negatives
    int cutTp, cutFp, cutFn, gradTp, gradFp, gradFn;
};

// The rows fix the reach at 2 frames, measured from a cut's frame or from the nearer end of a
// gradual range. For a cut at 90, 92 matches and 93 does not; for the range 151 to 170, 149
// matches and 173 does not. A detection out of reach costs twice: a false positive for itself and
// a false negative for the boundary it missed.
TEST(Score, MatchingRule) {
    const std::vector<Case> cases = {
        {"cut_found_within_two", {cut(90)}, {{92, Kind::Cut}}, 1, 0, 0, 0, 0, 0},
        {"cut_three_away_is_missed_and_extra", {cut(90)}, {{93, Kind::Cut}}, 0, 1, 1, 0, 0, 0},
        {"gradual_found_two_before_its_start", {gradual(151, 170)}, {{149, Kind::Gradual}}, 0, 0, 0, 1, 0, 0},
        {"gradual_three_after_its_end_is_missed", {gradual(151, 170)}, {{173, Kind::Gradual}}, 0, 0, 0, 0, 1, 1},
        // Each detection and each true boundary is used once: the second
        // detection near one cut is extra.
        {"two_detections_one_cut", {cut(50)}, {{49, Kind::Cut}, {50, Kind::Cut}}, 1, 1, 0, 0, 0, 0},
        // Closest pairs first: 51 goes to the cut at 52 (1 away), not to the
        // one at 49 (2 away), which 48 then takes.
        {"closest_pairs_first", {cut(49), cut(52)}, {{48, Kind::Cut}, {51, Kind::Cut}}, 2, 0, 0, 0, 0, 0},
        // A match counts for the true boundary's kind, whatever the detection says.
        {"kind_of_the_truth_counts", {gradual(10, 20)}, {{15, Kind::Cut}}, 0, 0, 0, 1, 0, 0},
        // A left-over detection of unknown kind counts against the nearest
        // true boundary's kind, cuts when there is none.
        {"unknown_extra_near_gradual", {gradual(10, 20), cut(100)}, {{15, Kind::Unknown}, {30, Kind::Unknown}},
         0, 0, 1, 1, 1, 0},
        {"unknown_extra_without_truth", {}, {{30, Kind::Unknown}}, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since the expectations below are the same
        // lines for every row.
        SCOPED_TRACE(c.name);
        const score::Score s = score::scoreVideo(c.truth, c.found);
        EXPECT_EQ(s.cuts.truePositives, c.cutTp);
        EXPECT_EQ(s.cuts.falsePositives, c.cutFp);
        EXPECT_EQ(s.cuts.falseNegatives, c.cutFn);
        EXPECT_EQ(s.gradual.truePositives, c.gradTp);
        EXPECT_EQ(s.gradual.falsePositives, c.gradFp);
        EXPECT_EQ(s.gradual.falseNegatives, c.gradFn);
        EXPECT_EQ(s.all.truePositives, c.cutTp + c.gradTp);
        EXPECT_EQ(s.all.falsePositives, c.cutFp + c.gradFp);
    }
}

// An uncertain boundary must be neutral both ways: a detection on it is neither a hit nor an
// extra, and leaving it undetected is no miss. Both cases are scored and must give all zeros.
TEST(Score, UncertainBoundariesCountNowhere) {
    score::TrueBoundary doubtful = cut(40);
    doubtful.uncertain = true;
    const score::Score found = score::scoreVideo({doubtful}, {{40, Kind::Cut}});
    const score::Score missed = score::scoreVideo({doubtful}, {});
    for (const score::Score& s : {found, missed}) {
        EXPECT_EQ(s.all.truePositives, 0);
        EXPECT_EQ(s.all.falsePositives, 0);
        EXPECT_EQ(s.all.falseNegatives, 0);
    }
}

TEST(Score, PrecisionRecallF1) {
    // The order is true positives, false positives, false negatives, so precision is 3 / (3 + 1) =
    // 0.75 and recall is 3 / (3 + 2) = 0.6.
    const score::Counts c{3, 1, 2};
    EXPECT_DOUBLE_EQ(c.precision(), 0.75);
    EXPECT_DOUBLE_EQ(c.recall(), 0.6);
    // The harmonic mean, 0.9 / 1.35 or about 0.667. A tolerance is used because another order of
    // the same arithmetic may round differently in the last bits.
    EXPECT_NEAR(c.f1(), 2 * 0.75 * 0.6 / 1.35, 1e-12);
    // Nothing to find and nothing found is perfect; nothing found of
    // something is recall 0.
    EXPECT_DOUBLE_EQ(score::Counts{}.f1(), 1.0);
    // The parentheses around the braces are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside.
    EXPECT_DOUBLE_EQ((score::Counts{0, 0, 2}).f1(), 0.0);
}

TEST(Score, ReadsGroundTruth) {
    const score::GroundTruth gt = score::parseGroundTruth(
        R"({"video": "a.mp4", "frames": 432, "boundaries": [
             {"type": "cut", "frame": 90},
             {"type": "gradual", "start": 151, "end": 170, "effect": "fade", "uncertain": true}]})",
        "a.json");
    EXPECT_EQ(gt.video, "a.mp4");
    EXPECT_EQ(gt.frames, 432);
    // Fatal on purpose, because the lines below index both elements.
    ASSERT_EQ(gt.boundaries.size(), 2u);
    EXPECT_EQ(gt.boundaries[0].kind, Kind::Cut);
    EXPECT_EQ(gt.boundaries[0].frame, 90);
    EXPECT_EQ(gt.boundaries[1].start, 151);
    EXPECT_EQ(gt.boundaries[1].end, 170);
    EXPECT_TRUE(gt.boundaries[1].uncertain);
}

TEST(Score, RejectsMalformedInputNamingTheFile) {
    // In order: text that is no JSON, no boundaries list, a cut without its frame, an unknown
    // type, and a gradual range that ends before it starts.
    const std::vector<std::string> truths = {
        "not json",
        R"({"video": "a.mp4"})",
        R"({"boundaries": [{"type": "cut"}]})",
        R"({"boundaries": [{"type": "wipe", "frame": 3}]})",
        R"({"boundaries": [{"type": "gradual", "start": 9, "end": 3}]})",
    };
    for (const std::string& t : truths) {
        SCOPED_TRACE(t);
        // Caught by hand because the message is checked too: it must contain the file name passed
        // as the second argument. ADD_FAILURE is not fatal, so the remaining texts are still
        // tried.
        try {
            score::parseGroundTruth(t, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("x.json"), std::string::npos);
        }
    }
    // A valid first line does not rescue the list; the bad second line must make the whole parse
    // throw.
    EXPECT_THROW(score::parseShotList("1 2 3 4 5\nabc\n", "s.txt"), std::runtime_error);
    EXPECT_THROW(score::parseAnalysisJson(R"({"shots": [{"number": 1}, {}]})", "a.json"),
                 std::runtime_error);
}

TEST(Score, ReadsShotListsAndTheJsonExport) {
    // The second number on a line is the shot's last frame. Three shots give two boundaries, 90
    // and 170; the final shot's 432 is the end of the video and not a boundary.
    const std::vector<score::Detection> fromList =
        score::parseShotList("1 90 23 45 67\n91 170 110 130 150\n171 432 236 301 366", "s.txt");
    ASSERT_EQ(fromList.size(), 2u);
    EXPECT_EQ(fromList[0].frame, 90);
    EXPECT_EQ(fromList[1].frame, 170);
    // A shot list does not say how a shot begins, so the kind stays unknown.
    EXPECT_EQ(fromList[1].kind, Kind::Unknown);

    // A boundary takes its frame from the shot before it and its kind from the shot after it: 90
    // is a cut because the second shot begins with one, and 170 is gradual because of the third.
    const std::vector<score::Detection> fromJson = score::parseAnalysisJson(
        R"({"shots": [{"last_frame": 90, "begins_with": "start"},
                      {"last_frame": 170, "begins_with": "cut"},
                      {"last_frame": 432, "begins_with": "gradual"}]})",
        "a.json");
    ASSERT_EQ(fromJson.size(), 2u);
    EXPECT_EQ(fromJson[0].frame, 90);
    EXPECT_EQ(fromJson[0].kind, Kind::Cut);
    EXPECT_EQ(fromJson[1].kind, Kind::Gradual);
}

// Classes of case: a true boundary counts for its class; a false one inside
// a negative stretch for the negative's class, elsewhere for the nearest
// true boundary's; the class table sums them over the videos.
TEST(Score, CountsByClassAndInNegatives) {
    const score::GroundTruth gt = score::parseGroundTruth(
        R"({"boundaries": [{"type": "cut", "frame": 50, "class": "jump"},
                           {"type": "cut", "frame": 200}],
            "negatives": [{"class": "flash", "first": 99, "last": 106},
                          {"type": "motion", "first": 120, "last": 180}]})",
        "t.json");
    ASSERT_EQ(gt.negatives.size(), 2u);
    // Without a "class" entry the type serves as the class, for negatives and boundaries alike.
    EXPECT_EQ(gt.negatives[1].cls, "motion");
    EXPECT_EQ(gt.boundaries[1].cls, "cut");
    // Frame 50 matches the jump, 100 lies in the flash stretch (99 to 106), 150 in the motion
    // stretch (120 to 180), and 230 is 30 frames past the cut at 200, which is therefore missed.
    // That makes three false positives in all.
    const score::Score s = score::scoreVideo(
        gt.boundaries, {{50, Kind::Cut}, {100, Kind::Cut}, {150, Kind::Gradual}, {230, Kind::Cut}},
        gt.negatives);
    EXPECT_EQ(s.classes.at("jump").truePositives, 1);
    EXPECT_EQ(s.classes.at("cut").falseNegatives, 1);
    EXPECT_EQ(s.classes.at("cut").falsePositives, 1);  // 230: nearest is the cut at 200
    EXPECT_EQ(s.negativeHits.at("flash"), 1);
    EXPECT_EQ(s.negativeHits.at("motion"), 1);
    EXPECT_EQ(s.all.falsePositives, 3);
    // The flag marks that the method has results for this video. Passing the same rows twice below
    // doubles every count, which shows the summing: jump becomes 2/2 and flash gets 2 hits.
    score::VideoRows v{"clip", {{"extended", s, true}}};
    std::ostringstream out;
    score::printClassTable(out, {v, v});
    EXPECT_NE(out.str().find("flash                        extended   |   0/0     2"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("jump                         extended   |   2/2     0  1.000 1.000 1.000 |\n"),
              std::string::npos)
        << out.str();
}

TEST(Score, TablePrintsEveryMethodAndTheirTotals) {
    score::VideoRows v{"clip", {}};
    v.methods.push_back({"similarity", score::scoreVideo({cut(90)}, {}), true});
    v.methods.push_back({"extended", score::scoreVideo({cut(90)}, {{90, Kind::Cut}}), true});
    // With the flag false, the row must print "no results" and leave the totals alone: extended
    // still totals 1/1, not 1/2.
    score::VideoRows absent{"other", {{"similarity", {}, false}, {"extended", {}, false}}};
    std::ostringstream out;
    score::printTable(out, {v, absent});
    const std::string text = out.str();
    EXPECT_NE(text.find("clip                         similarity |   0/1"), std::string::npos) << text;
    EXPECT_NE(text.find("clip                         extended   |   1/1"), std::string::npos) << text;
    EXPECT_NE(text.find("other                        similarity | no results"), std::string::npos);
    EXPECT_NE(text.find("total                        extended   |   1/1     0  1.000 1.000 1.000"),
              std::string::npos)
        << text;
}

TEST(Corpus, CommittedTruthIsWhatTheScriptDrawsAndScores) {
    // The script compares every file it writes with the committed one and
    // fails on a difference; the scorer must read each of them.
    namespace fs = std::filesystem;
    const fs::path source = SHOTSCENE_SOURCE_DIR;
    const fs::path out = fs::path(testing::TempDir()) / "corpus-truth";
    // Files left by an earlier run could satisfy the existence check below, so the directory is
    // cleared first.
    fs::remove_all(out);
    const std::string command = "python3 '" + (source / "scripts" / "make_corpus.py").string() +
                                "' --truth-only '" + out.string() + "' >/dev/null";
    // A non-zero exit status ends the test here, as there would be no dependable output to
    // compare. Only standard output is discarded, so the script's error messages still show.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int files = 0;
    for (const char* part : {"tune", "heldout", "fresh", "wide-tune", "wide-heldout", "wide-heldout2",
                             "wide-heldout3", "wide-heldout4"})
        for (const auto& entry : fs::directory_iterator(source / "corpus" / part)) {
            ++files;
            // Checks the direction from committed to drawn: a committed file that the script no
            // longer writes fails here.
            EXPECT_TRUE(fs::exists(out / part / entry.path().filename())) << entry.path();
            EXPECT_NO_THROW(score::readGroundTruth(entry.path().string())) << entry.path();
        }
    // Without this, empty corpus directories would let the test pass with nothing checked.
    EXPECT_GT(files, 0);
    fs::remove_all(out);
}

}  // namespace
