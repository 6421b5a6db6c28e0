// The command line through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/cli/options.hpp"
#include "common/tool_options.hpp"
#include "support/fixtures.hpp"

namespace {

// Runs the built tool as a child process and compares its exit status, standard output and
// standard error with fixed text; the scene method test calls parseCommandLine directly instead
// and reads the parsed options. Usage errors are expected to exit with 255, the usage text on
// standard output and the reason on standard error. A video that cannot be loaded or a device that
// is not there exits with 1 and a stage message on standard output. Help and version exit with 0.
const std::string kTool = SHOTSCENE_BINARY;

// The program started is kTool in each case; argv0 is just the name it is told it has. The
// arguments are taken by value, so the insertion leaves the caller's table of cases as it was.
fixtures::ProcessResult run(std::vector<std::string> args, const std::string& argv0 = kTool) {
    args.insert(args.begin(), argv0);
    return fixtures::runProcess(kTool, args);
}

// Must match to the byte, with the leading space and the empty line at the end: the usage error
// tests compare the whole of standard output with it.
std::string usage(const std::string& argv0) {
    return " Example of execution:\n" + argv0 + " [VideoFile]\n\n";
}

// The usage text alone on standard output, and one line on standard error
// saying what was wrong.
TEST(CommandLine, WrongArgumentCountPrintsUsageAndFails) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Words are not simply counted: in the last row cpu is the value of --device, so two arguments
    // still make no video.
    const Case cases[] = {
        {{}, "shotscene: no video given\n"},
        {{"a.mp4", "b.mp4"}, "shotscene: only one video per run (2 were given)\n"},
        {{"a.mp4", "b.mp4", "c.mp4"}, "shotscene: only one video per run (3 were given)\n"},
        {{"--device", "cpu"}, "shotscene: no video given\n"},
    };
    for (const Case& c : cases) {
        // A made-up name shows that the usage text repeats argv[0], while the error line begins
        // with a fixed shotscene.
        const fixtures::ProcessResult r = run(c.args, "some/name");
        EXPECT_EQ(r.status, 255);  // -1
        EXPECT_EQ(r.out, usage("some/name"));
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CommandLine, TwoArgumentsNeverTouchTheFirst) {
    fixtures::TempDir dir;
    const fixtures::ProcessResult r = run({dir.file("missing.mp4"), dir.file("other.mp4")});
    EXPECT_EQ(r.status, 255);
    // Neither file exists, so an attempt to open the first would show up as this message.
    EXPECT_EQ(r.out.find("Can not load"), std::string::npos);
}

TEST(CommandLine, HelpAndVersionExitZero) {
    for (const char* flag : {"-h", "--help"}) {
        const fixtures::ProcessResult r = run({flag});
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the very start, so the help has to begin with
        // the usage text and may go on after it.
        EXPECT_EQ(r.out.rfind(usage(kTool), 0), 0u) << r.out;
        EXPECT_NE(r.out.find("_shots.txt"), std::string::npos);
        EXPECT_NE(r.out.find("_scenes.srt"), std::string::npos);
        for (const char* option : {"--output-dir", "--json", "--csv", "--report", "--quiet"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    const fixtures::ProcessResult v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("shotscene ", 0), 0u);
}

// The option table is the help: every option is shown, and every one has
// its handler.
TEST(CommandLine, HelpShowsEveryOptionOfTheTable) {
    // Being printed in the help does not show that the parser acts on an option, so that is asked
    // separately.
    EXPECT_TRUE(shotscene::everyOptionHandled());
    const fixtures::ProcessResult r = run({"--help"});
    // The newline and two spaces tie the match to the start of a help line, so a mention inside
    // another option's description does not count. A short name, where there is one, comes first
    // with a comma.
    for (const shotscene::ToolOption& option : shotscene::kToolOptions)
        EXPECT_NE(r.out.find("\n  " + std::string(option.shortName.empty() ? "" : std::string(option.shortName) + ", ") +
                             std::string(option.name)),
                  std::string::npos)
            << option.name;
}

// A mistyped option, an option given a value it does not take, and a folder
// named like a value of another option: the usage text on standard output
// as ever, and on standard error what was meant.
TEST(CommandLine, UsageErrorsSayWhatWasMeant) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // A near miss gets a suggestion and --frobnicate, close to nothing, gets none. The message
    // quotes the word as typed, value included, but suggests the bare option: --spilt-video=clips
    // leads to --split-video. A folder that is really called png can still be given as ./png.
    const Case cases[] = {
        {{"--ouput-dir", "x", "v.mp4"},
         "shotscene: unknown option '--ouput-dir' (did you mean --output-dir?); shotscene --help lists the "
         "options\n"},
        {{"--jsno", "v.mp4"},
         "shotscene: unknown option '--jsno' (did you mean --json?); shotscene --help lists the options\n"},
        {{"--spilt-video=clips", "v.mp4"},
         "shotscene: unknown option '--spilt-video=clips' (did you mean --split-video?); shotscene --help "
         "lists the options\n"},
        {{"--frobnicate", "v.mp4"},
         "shotscene: unknown option '--frobnicate'; shotscene --help lists the options\n"},
        {{"--json=yes", "v.mp4"}, "shotscene: --json takes no value ('--json=yes')\n"},
        {{"--save-images=png", "v.mp4"},
         "shotscene: --save-images=png: 'png' is a picture format: --image-format png chooses it (for a "
         "folder "
         "of that name give --save-images=./png)\n"},
        {{"--save-images=jpeg", "v.mp4"},
         "shotscene: --save-images=jpeg: 'jpeg' is a picture format: --image-format jpg chooses it (for a "
         "folder of that name give --save-images=./jpeg)\n"},
        {{"--split-video=scenes", "v.mp4"},
         "shotscene: --split-video=scenes: --split-by scenes chooses one file per scene (for a folder of "
         "that "
         "name give --split-video=./scenes)\n"},
        {{"--split-video=shots", "v.mp4"},
         "shotscene: --split-video=shots: --split-by shots chooses one file per shot (for a folder of that "
         "name give --split-video=./shots)\n"},
        {{"--scene-method", "random", "v.mp4"},
         "shotscene: unknown scene method 'random' (use voting or sequential)\n"},
    };
    for (const Case& c : cases) {
        const fixtures::ProcessResult r = run(c.args, "some/name");
        EXPECT_EQ(r.status, 255) << c.args.front();
        EXPECT_EQ(r.out, usage("some/name"));
        EXPECT_EQ(r.err, c.err);
    }
}

// The help says which method to choose and what each costs.
TEST(CommandLine, HelpTellsTheMethods) {
    const fixtures::ProcessResult r = run({"--help"});
    // Fragments are searched for, so the sentences around them may be reworded, but the two
    // methods must stay in this order.
    for (const char* words : {"--method similarity|extended", "the more accurate", "per cent more time", "default"})
        EXPECT_NE(r.out.find(words), std::string::npos) << words;
}

// Sequential grouping goes with the extended method unless a grouping is
// named; the default stays voting.
TEST(CommandLine, SceneMethodFollowsTheShotMethodUnlessGiven) {
    using scenes::SceneMethod;
    // In the third row extended alone would choose Sequential, yet the named voting wins.
    const struct {
        std::vector<std::string> args;
        SceneMethod expected;
    } cases[] = {
        {{}, SceneMethod::Voting},
        {{"--method", "extended"}, SceneMethod::Sequential},
        {{"--method", "extended", "--scene-method", "voting"}, SceneMethod::Voting},
        {{"--scene-method=sequential"}, SceneMethod::Sequential},
        {{"--scene-method", "voting", "--method", "similarity"}, SceneMethod::Voting},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"shotscene"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("clip.mp4");
        std::vector<char*> argv;
        // The pointers go into the strings' own buffers, so they are taken after the last
        // push_back; a later one could move the strings and leave them dangling.
        for (std::string& a : args) argv.push_back(a.data());
        shotscene::CliOptions options;
        int status = 0;
        std::ostringstream out, err;
        // The options are read only after the parser has answered Run. ASSERT ends the whole test,
        // so later rows are not tried once one is refused.
        ASSERT_EQ(shotscene::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, status,
                                              out, err),
                  shotscene::CliAction::Run)
            << err.str();
        EXPECT_EQ(options.sceneMethod, c.expected) << args.size();
    }
}

TEST(CommandLine, UnknownOptionIsAUsageError) {
    const fixtures::ProcessResult r = run({"--frobnicate", "clip.mp4"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("--frobnicate"), std::string::npos);
    // A device name the table lacks is a usage error with status 255, unlike a known device that
    // is absent, which ends with 1.
    const fixtures::ProcessResult d = run({"--device", "tpu", "clip.mp4"});
    EXPECT_EQ(d.status, 255);
    EXPECT_NE(d.err.find("tpu"), std::string::npos);
}

TEST(CommandLine, OptionWithoutItsValueIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // An equals sign with nothing after it counts as a missing value, and a thread count of 0 is
    // refused too. The short -o is reported under its long name.
    const Case cases[] = {
        {{"clip.mp4", "-o"}, "--output-dir"},
        {{"clip.mp4", "--output-dir"}, "--output-dir"},
        {{"--output-dir=", "clip.mp4"}, "--output-dir"},
        {{"clip.mp4", "--threads"}, "--threads"},
        {{"--threads=0", "clip.mp4"}, "--threads"},
        {{"clip.mp4", "--device"}, "--device"},
    };
    for (const Case& c : cases) {
        const fixtures::ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, 255) << c.args.back();
        EXPECT_EQ(r.out, usage(kTool));
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST(CommandLine, MissingVideoFailsWithTheStageMessage) {
    fixtures::TempDir dir;
    const fixtures::ProcessResult r = run({dir.file("missing.mp4")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not load video file\n");
}

TEST(CommandLine, NotAVideoFails) {
    fixtures::TempDir dir;
    const std::string path = dir.file("notes.mp4");
    // The file exists and can be read, so it is the content that fails, with the same message as a
    // missing file.
    ASSERT_TRUE(fixtures::writeFile(path, "not a video\n"));
    const fixtures::ProcessResult r = run({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not load video file\n");
}

TEST(CommandLine, CudaDeviceAbsentInThisBuild) {
    fixtures::TempDir dir;
    // The video is missing as well, but only the device message is expected: the device has to be
    // looked for before the video is opened.
    const fixtures::ProcessResult r = run({"--device", "cuda", dir.file("missing.mp4")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No CUDA device identified\n");
    EXPECT_EQ(r.err, "shotscene: No CUDA device identified for --device cuda; --device cpu runs on "
                     "the processor\n");
}

// No OpenCL runtime at all, and a runtime without any platform registered:
// both leave OpenCL without a device, which fails like a missing CUDA device.
TEST(CommandLine, OpenClWithoutDeviceFails) {
    fixtures::TempDir dir;
    // The directory is empty. As the vendor folder it leaves the OpenCL loader with no platform to
    // find; the second setting names a runtime library that is not there.
    const std::string settings[] = {"OCL_ICD_VENDORS=" + dir.path(),
                                    "OPENCV_OPENCL_RUNTIME=" + dir.file("libOpenCL.so")};
    for (const std::string& setting : settings) {
        // Started through env so that the setting reaches the child alone and the test's own
        // environment stays unchanged.
        const fixtures::ProcessResult r = fixtures::runProcess(
            "/usr/bin/env", {"env", setting, kTool, "--device", "opencl", dir.file("clip.mp4")});
        EXPECT_EQ(r.status, 1) << setting;
        EXPECT_EQ(r.out, "No OpenCL device identified\n") << setting;
        // (OpenCV may say itself that it found no runtime.)
        const std::string line =
            "shotscene: No OpenCL device identified for --device opencl; --device cpu runs on the "
            "processor\n";
        // Compares just the end of standard error, as long as the expected line. The min keeps the
        // start from going below zero when the output is shorter than that.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << setting;
        // The first shotscene: must be the one opening that last line, so the tool itself has
        // printed nothing before it.
        EXPECT_EQ(r.err.find("shotscene:"), r.err.size() - line.size()) << r.err;
    }
}

TEST(CommandLine, DoubleDashEndsOptions) {
    fixtures::TempDir dir;
    // Taken as an option, -clip.mp4 would end with 255 and the usage text; status 1 and the load
    // message show it was treated as a video.
    const fixtures::ProcessResult r = run({"--", "-clip.mp4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can not load video file\n");
}

// Without --device the analysis runs on the CPU and loads no OpenCL driver
// (a driver's start-up costs time, and PoCL takes over signals such as
// SIGQUIT); `--device auto` looks for one. The dynamic loader's trace shows
// what was loaded.
TEST(CommandLine, DefaultDeviceLoadsNoOpenClDriver) {
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    // A real clip, one black and one white frame of 64 by 48, is needed because the run must get
    // through the analysis, not just the parsing.
    ASSERT_TRUE(fixtures::writeVideo(video, {cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 0)),
                                             cv::Mat(48, 64, CV_8UC3, cv::Scalar(255, 255, 255))},
                                     25.0));
    // LD_DEBUG=libs makes the dynamic loader write its library searches to standard error, where
    // the driver's name is then looked for.
    auto driversLoaded = [&](std::vector<std::string> options) {
        std::vector<std::string> argv = {"env", "LD_DEBUG=libs", kTool, "--quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(video);
        const fixtures::ProcessResult r = fixtures::runProcess("/usr/bin/env", argv);
        // The trace is long, so a failure prints its last 2000 characters. EXPECT is used because
        // ASSERT does not compile in a function that returns a value.
        EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        return r.err.find("libpocl") != std::string::npos;
    };
    EXPECT_FALSE(driversLoaded({}));
    EXPECT_FALSE(driversLoaded({"--device", "cpu"}));
    // Where PoCL is installed, asking for auto does load it.
    if (std::filesystem::exists("/etc/OpenCL/vendors/pocl.icd")) {
        // Also shows that the name does turn up in the trace once the driver is loaded, which
        // gives the two negative checks above their meaning.
        EXPECT_TRUE(driversLoaded({"--device", "auto"}));
    }
}

}  // namespace
