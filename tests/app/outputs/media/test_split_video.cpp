// --split-video: one file per shot or scene, cut by the ffmpeg program. By
// default each holds exactly its span's frames (counted by ffprobe, its
// first and last frames compared with a sequential read), with the audio.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/outputs/media/split_video.hpp"
#include "tests/app/analysis_runs.hpp"
#include "support/ffmpeg_inputs.hpp"
#include "tests/app/bad_input.hpp"

namespace {

const std::string kFfprobe = "/usr/bin/ffprobe";

std::vector<cv::Mat> sequentialFrames(const std::string& path) {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
    return frames;
}

double distance(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size()) return 1e9;
    return cv::norm(a, b, cv::NORM_L2) / std::sqrt(static_cast<double>(a.total()));
}

// ffprobe's answer for one stream: "frames" counted by decoding, "duration".
std::string probe(const std::string& file, const char* stream, const char* entry) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        kFfprobe, {kFfprobe, "-v", "error", "-count_frames", "-select_streams", stream,
                   "-show_entries", std::string("stream=") + entry, "-of", "csv=p=0", file});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

TEST(SplitVideo, EachFileHoldsExactlyItsShotsFrames) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    std::vector<std::string> videos = {bad::cutVideoWithAudio()};
    if (!fixtures::mediaDir().empty()) videos.push_back(fixtures::mediaDir() + "/dev03_short_shots.mp4");
    for (const std::string& video : videos) {
        SCOPED_TRACE(video);
        fixtures::TempDir dir;
        const fixtures::ProcessResult r =
            runs::analyse(video, {"--quiet", "--split-video", "-o", dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        const std::string name = std::filesystem::path(video).stem().string();
        const auto shots = runs::numberLines(fixtures::readFile(dir.file(name + "_shots.txt")));
        ASSERT_GE(shots.size(), 3u);
        const std::vector<cv::Mat> frames = sequentialFrames(video);
        const bool withAudio = video == bad::cutVideoWithAudio();
        for (std::size_t i = 0; i < shots.size(); ++i) {
            char file[64];
            std::snprintf(file, sizeof file, "-shot-%04zu.mp4", i + 1);
            const std::string clip = dir.file(name + file);
            SCOPED_TRACE(clip);
            const int first = shots[i][0], last = shots[i][1];
            EXPECT_EQ(probe(clip, "v:0", "nb_read_frames"), std::to_string(last - first + 1));
            const std::vector<cv::Mat> cut = sequentialFrames(clip);
            ASSERT_FALSE(cut.empty());
            // The first and last frames are the shot's, not their neighbours
            // (where a neighbour is a different picture at all).
            auto expectCloser = [&](const cv::Mat& got, int frame, int neighbour) {
                if (neighbour < 1 || neighbour > static_cast<int>(frames.size())) return;
                if (distance(frames[frame - 1], frames[neighbour - 1]) == 0.0) return;
                EXPECT_LT(distance(got, frames[frame - 1]), distance(got, frames[neighbour - 1]))
                    << "frame " << frame << " against " << neighbour;
            };
            expectCloser(cut.front(), first, first - 1);
            expectCloser(cut.front(), first, first + 1);
            expectCloser(cut.back(), last, last - 1);
            expectCloser(cut.back(), last, last + 1);
            if (withAudio) {
                // The audio is cut with the video, to within half a video
                // frame and an audio frame.
                const std::string duration = probe(clip, "a:0", "duration");
                ASSERT_FALSE(duration.empty());
                EXPECT_NEAR(std::stod(duration), (last - first + 1) * 1001.0 / 30000.0, 0.05);
            }
        }
    }
}

// A file whose first video stream is a small preview of the main one: the
// analysis reads the main stream, and the clips are cut from it, re-encoded
// or copied.
TEST(SplitVideo, ClipsComeFromTheAnalysedStream) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string video = inputs::previewFirst(dir.path());
    ASSERT_FALSE(video.empty());
    for (const char* mode : {"encode", "copy"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file(mode);
        std::vector<std::string> options = {"--quiet", "--split-video=" + out, "-o", dir.path()};
        if (std::string(mode) == "copy") options.push_back("--copy");
        const fixtures::ProcessResult r = runs::analyse(video, options);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto shots = runs::numberLines(fixtures::readFile(dir.file("preview_shots.txt")));
        ASSERT_GE(shots.size(), 2u);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            char file[64];
            std::snprintf(file, sizeof file, "/preview-shot-%04zu.mp4", i + 1);
            SCOPED_TRACE(file);
            EXPECT_EQ(probe(out + file, "v:0", "width,height"), "160,120");
            const int frames = std::atoi(probe(out + file, "v:0", "nb_read_frames").c_str());
            if (std::string(mode) == "encode")
                EXPECT_EQ(frames, shots[i][1] - shots[i][0] + 1);
            else
                EXPECT_GE(frames, shots[i][1] - shots[i][0] + 1);  // from the key frame before
        }
    }
}

// One field of ffprobe's answer for a stream, read as key=value lines, which
// other fields (a rotation's side data) cannot shift; "" when it has none.
std::string probeField(const std::string& file, const std::string& key) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        kFfprobe, {kFfprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=" + key + ":stream_side_data=" + key, "-of", "default=noprint_wrappers=1", file});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// A video tagged to be shown turned a quarter: re-encoded, each clip is
// turned in its pixels; copied, it keeps the tag. Either way it shows as the
// video does, with the span's frames (copied: from the key frame at or
// before the shot's first frame).
TEST(SplitVideo, ClipsOfATurnedVideoShowAsItDoes) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    constexpr int kKeyInterval = 20;  // no key frame on the cut at frame 51
    fixtures::TempDir dir;
    const std::string plain = dir.file("plain.mp4"), video = dir.file("turned.mp4");
    const std::string key = std::to_string(kKeyInterval);
    std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=s=192x108:r=25:d=2", "-f", "lavfi"};
    make.insert(make.end(), {"-i", "smptebars=s=192x108:r=25:d=2", "-filter_complex", "concat=n=2:v=1"});
    make.insert(make.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", key, "-keyint_min", key,
                             "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p", plain});
    ASSERT_TRUE(inputs::ffmpeg(make));
    ASSERT_TRUE(inputs::ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", video}));
    ASSERT_EQ(probeField(video, "rotation"), "90");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "encode");
        const std::string out = dir.file(copy ? "copy" : "encode");
        std::vector<std::string> options = {"--quiet", "--split-video", "-o", out};
        if (copy) options.push_back("--copy");
        const fixtures::ProcessResult r = runs::analyse(video, options);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto shots = runs::numberLines(fixtures::readFile(out + "/turned_shots.txt"));
        ASSERT_EQ(shots.size(), 2u);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const std::string clip = out + "/turned-shot-000" + std::to_string(i + 1) + ".mp4";
            SCOPED_TRACE(clip);
            const int first = shots[i][0], last = shots[i][1];
            const int from = copy ? (first - 1) / kKeyInterval * kKeyInterval + 1 : first;
            EXPECT_EQ(probeField(clip, "nb_read_frames"), std::to_string(last - from + 1));
            const std::string rotation = probeField(clip, "rotation");
            EXPECT_EQ(rotation, copy ? "90" : "");
            const bool turned = rotation == "90" || rotation == "-90";
            EXPECT_EQ(probeField(clip, turned ? "height" : "width"), "108");
            EXPECT_EQ(probeField(clip, turned ? "width" : "height"), "192");
        }
    }
}

// A stream copy starts each clip at the last key frame at or before its
// shot in every container, whichever stream ffmpeg's seek follows: Matroska
// seeks on a still picture before the video (every clip began at frame 1),
// MPEG-TS seeks by time onto any frame (a clip began at the key frame after).
TEST(SplitVideo, CopiedClipsStartAtTheKeyFrameAtOrBeforeTheirShot) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    constexpr int kKeyInterval = 10;  // the second shot starts on a key frame, the third not
    fixtures::TempDir dir;
    const std::string source = dir.file("source.mp4"), cover = inputs::picture(dir.path());
    const std::string key = std::to_string(kKeyInterval);
    std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi"};
    make.insert(make.end(), {"-i", "mandelbrot=s=160x120:r=25", "-f", "lavfi", "-i"});
    make.insert(make.end(), {"smptebars=s=160x120:r=25:d=2", "-f", "lavfi", "-i"});
    make.insert(make.end(), {"sine=frequency=440:sample_rate=48000:duration=6", "-filter_complex"});
    make.insert(make.end(),
                {"[1]trim=end_frame=37,setpts=N/25/TB[m];[0][m][2]concat=n=3:v=1[v]", "-map", "[v]"});
    make.insert(make.end(),
                {"-map", "3:a", "-c:a", "aac", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2"});
    make.insert(make.end(),
                {"-g", key, "-keyint_min", key, "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p"});
    make.push_back(source);
    ASSERT_TRUE(inputs::ffmpeg(make));
    ASSERT_FALSE(cover.empty());
    struct Case {
        const char* name;
        std::vector<std::string> remux;  // ffmpeg's options between the source and the file
    };
    const Case cases[] = {
        {"source.mp4", {}},
        {"source.ts", {"-i", source, "-c", "copy"}},
        {"still-first.mkv", {"-i", cover, "-i", source, "-map", "0", "-map", "1", "-c", "copy"}},
        {"cover.mkv", {"-i", source, "-attach", cover, "-metadata:s:t", "mimetype=image/png", "-c", "copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = dir.file(c.name), out = dir.file(std::string("out-") + c.name);
        if (!c.remux.empty()) {
            std::vector<std::string> remux = c.remux;
            remux.push_back(video);
            ASSERT_TRUE(inputs::ffmpeg(remux));
        }
        const fixtures::ProcessResult r =
            runs::analyse(video, {"--quiet", "--split-video", "--copy", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name = std::filesystem::path(video).stem().string();
        const auto shots = runs::numberLines(fixtures::readFile(out + "/" + name + "_shots.txt"));
        ASSERT_EQ(shots.size(), 3u);
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const std::string clip = out + "/" + name + "-shot-000" + std::to_string(i + 1) + ".mp4";
            SCOPED_TRACE(clip);
            const int first = shots[i][0], last = shots[i][1];
            const int from = (first - 1) / kKeyInterval * kKeyInterval + 1;
            EXPECT_EQ(probe(clip, "v:0", "nb_read_frames"), std::to_string(last - from + 1));
            EXPECT_EQ(probe(clip, "a:0", "codec_name"), "aac");
        }
    }
}

// Stream copy: one file per scene into a folder of its own, the audio kept;
// cuts fall on key frames, so only the files themselves are checked.
TEST(SplitVideo, StreamCopyOfScenesIntoAFolder) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string folder = dir.file("clips");
    const fixtures::ProcessResult r = runs::analyse(
        bad::cutVideoWithAudio(),
        {"--quiet", "--split-video=" + folder, "--split-by", "scenes", "--copy", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto scenes = runs::numberLines(fixtures::readFile(dir.file("cuts_scenes.txt")));
    const std::vector<std::string> files = bad::entries(folder);
    ASSERT_EQ(files.size(), scenes.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "cuts-scene-%04zu.mp4", i + 1);
        EXPECT_EQ(files[i], name);
        EXPECT_NE(probe(folder + "/" + files[i], "a:0", "codec_name"), "") << files[i];
        EXPECT_NE(probe(folder + "/" + files[i], "v:0", "nb_read_frames"), "0") << files[i];
    }
}

// Names reach ffmpeg as data: no shell reads them, no option or protocol is
// taken from them.
TEST(SplitVideo, OddNamesAreNamesOnly) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string odd = "-x $(touch pwned); it's \"odd\" | a:b";
    const std::string video = dir.file(odd + ".avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    const fixtures::ProcessResult r =
        runs::analyse(video, {"--quiet", "--split-video", "--copy", "-o", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file(odd + "-shot-0001.mp4")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A failing ffmpeg, or none at all, fails the run with a message and
// exit status 1, and leaves no file half-written: not even its own.
TEST(SplitVideo, FailingFfmpegFailsTheRunAndLeavesNothing) {
    fixtures::TempDir bin;
    const std::string fake = bin.file("ffmpeg");
    // Writes part of its output, complains, fails.
    ASSERT_TRUE(fixtures::writeFile(
        fake, "#!/bin/sh\nfor a; do last=$a; done\necho partial > \"${last#file:}\"\n"
              "echo 'Conversion failed: out of luck' >&2\nexit 1\n"));
    chmod(fake.c_str(), 0755);
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {bin.path(), "Conversion failed: out of luck"},
        {bin.file("missing"), "cannot run ffmpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fixtures::TempDir dir;
        const fixtures::ProcessResult r = fixtures::runProcess(
            "/usr/bin/env", {"/usr/bin/env", "PATH=" + c.path, runs::kTool, "--quiet", "--split-video",
                             "-o", dir.path(), runs::clipPath()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(dir.file("clip-shot-0001.mp4")), std::string::npos) << r.err;
        EXPECT_TRUE(bad::entries(dir.path()).empty());
    }
}

TEST(SplitVideo, CommandCutsBySeekAndFrameCount) {
    const shotscene::SplitClip clip{301, 450, "out/c-shot-0002.mp4"};
    const shotscene::FrameRate ntsc{30000, 1001, 29.97003f};
    shotscene::SplitOptions options;
    const auto encode = shotscene::splitCommand("-in.mp4", clip, ntsc, options);
    const std::vector<std::string> expected = {
        "ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y",
        // Half a frame before frame 301, which begins at 300 x 1001 / 30000 s;
        // 150 frames, and the audio to their end.
        "-ss", "9.993317", "-i", "file:-in.mp4", "-map", "0:v:0", "-map", "0:a?",
        "-frames:v", "150", "-t", "5.021683", "-fps_mode", "passthrough", "-c:v", "libx264",
        "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "file:out/c-shot-0002.mp4"};
    EXPECT_EQ(encode, expected);
    options.streamCopy = true;
    const auto copy = shotscene::splitCommand("-in.mp4", clip, ntsc, options);
    EXPECT_EQ(copy[7], "10.010000");
    EXPECT_EQ(copy[11], "5.005000");
    EXPECT_NE(std::find(copy.begin(), copy.end(), "copy"), copy.end());
    // The first shot is read from the start, without a seek.
    const auto first = shotscene::splitCommand("in.mp4", {1, 10, "o.mp4"}, ntsc, {});
    EXPECT_EQ(std::find(first.begin(), first.end(), "-ss"), first.end());
}

TEST(SplitVideo, SplitOptionsAloneAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--copy"}, {"--split-by", "scenes"}, {"--split-video", "--split-by", "frames"},
        {"--split-video="}};
    for (const auto& options : cases) {
        const fixtures::ProcessResult r = runs::analyse(runs::clipPath(), options);
        EXPECT_EQ(r.status, 255) << options.back();
    }
}

}  // namespace

namespace {

// A stand-in for ffmpeg that notes its process id and arguments in `log`,
// then runs `body` (with $last the output file).
std::string fakeFfmpeg(const fixtures::TempDir& bin, const std::string& log, const std::string& body) {
    const std::string fake = bin.file("ffmpeg");
    fixtures::writeFile(fake, "#!/bin/sh\necho \"$$ $*\" >> '" + log +
                                  "'\nfor a; do last=${a#file:}; done\n" + body);
    chmod(fake.c_str(), 0755);
    return bin.path();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
}

// Whether process `pid` has ended (gone, or a zombie no one has reaped yet).
bool processEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return true;
    const std::size_t close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
}

}  // namespace

// The clips are cut several at a time, within --threads: each ffmpeg is
// given its share, and they run side by side (each waits, a few seconds at
// most, to see another one running).
TEST(SplitVideo, ClipsAreCutInParallelWithinTheThreadBudget) {
    fixtures::TempDir bin, dir, work;
    const std::string log = work.file("log"), running = work.file("running");
    std::filesystem::create_directory(running);
    const std::string path =
        fakeFfmpeg(bin, log,
                   "mkdir '" + running + "/'$$\ni=0\nwhile [ $(ls '" + running +
                       "' | wc -l) -lt 2 ] && [ $i -lt 300 ]; do sleep 0.01; i=$((i+1)); done\n"
                       "ls '" +
                       running + "' | wc -l >> '" + work.file("seen") + "'\n/usr/bin/ffmpeg \"$@\"\nrmdir '" +
                       running + "/'$$\n");
    const fixtures::ProcessResult r = fixtures::runProcess(
        "/usr/bin/env", {"/usr/bin/env", "PATH=" + path + ":/usr/bin:/bin", runs::kTool, "--quiet", "--threads", "4",
                         "--split-video", "-o", dir.path(), runs::clipPath()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> runs = lines(fixtures::readFile(log));
    ASSERT_EQ(runs.size(), 6u);  // one per shot
    for (const std::string& run : runs) EXPECT_NE(run.find(" -threads 1 "), std::string::npos) << run;
    int most = 0;
    for (const std::string& seen : lines(fixtures::readFile(work.file("seen"))))
        most = std::max(most, std::stoi(seen));
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 4);
    for (int shot = 1; shot <= 6; ++shot)
        EXPECT_TRUE(std::filesystem::exists(dir.file("clip-shot-000" + std::to_string(shot) + ".mp4")));
}

// Ends a run with `signal` while two ffmpegs cut its clips and checks that
// both ffmpegs end with it, and with `folderLeftEmpty` that the run left
// nothing in its folder.
static void expectFfmpegsEndWithTheRun(int signal, bool folderLeftEmpty) {
    fixtures::TempDir bin, dir, work;
    const std::string log = work.file("log");
    const std::string path = fakeFfmpeg(bin, log, "exec sleep 600\n");
    const pid_t tool =
        bad::startTool({"/usr/bin/env", "PATH=" + path + ":/usr/bin:/bin", runs::kTool, "--quiet",
                        "--threads", "2", "--split-video", "-o", dir.path(), runs::clipPath()});
    ASSERT_GT(tool, 0);
    std::vector<std::string> children;
    for (int wait = 0; wait < 60000 && children.size() < 2; ++wait) {
        children = lines(fixtures::readFile(log));
        usleep(1000);
    }
    ASSERT_EQ(children.size(), 2u) << "two ffmpegs at a time on two threads";
    kill(tool, signal);
    const int status = bad::waitStatus(tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (const std::string& child : children) {
        const std::string pid = child.substr(0, child.find(' '));
        bool ended = processEnded(pid);
        for (int wait = 0; wait < 10000 && !ended; ++wait) {
            usleep(1000);
            ended = processEnded(pid);
        }
        EXPECT_TRUE(ended) << "ffmpeg " << pid << " still runs";
        if (!ended) kill(std::stoi(pid), SIGKILL);
    }
    if (folderLeftEmpty) {
        EXPECT_TRUE(bad::entries(dir.path()).empty());
    }
}

// SIGTERM while clips are being cut: the ffmpegs running end with the run,
// and no clip or private folder is left.
TEST(SplitVideo, RunningFfmpegsEndWithAnInterruptedRun) { expectFfmpegsEndWithTheRun(SIGTERM, true); }

// A run killed outright (SIGKILL: nothing of it runs any more) takes its
// ffmpegs with it instead of leaving them encoding into a folder no later
// run will move.
TEST(SplitVideo, RunningFfmpegsEndWithAKilledRun) { expectFfmpegsEndWithTheRun(SIGKILL, false); }
