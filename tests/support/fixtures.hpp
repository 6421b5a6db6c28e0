#pragma once
// Synthetic videos for tests and for the sample video: textured, panning
// content (so ORB finds features and colours differ between shots), joined
// by hard cuts or by fades, dissolves and wipes of chosen lengths.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "video/frame_source.hpp"

namespace fixtures {

enum class Transition { Cut, Fade, Dissolve, Wipe };

struct ShotSpec {
    int frames = 50;  // clean frames of the shot
    int pattern = 0;  // picks colours and texture; different patterns look unalike
};

struct ClipLayout {
    cv::Size size{320, 240};
    double fps = 25.0;
    std::vector<ShotSpec> shots;
    // transitions[i] joins shots[i] and shots[i + 1]; missing entries are cuts.
    struct Join {
        Transition kind = Transition::Cut;
        int frames = 0;  // mixed frames (0 for a cut)
    };
    std::vector<Join> joins;
};

// One frame of a shot's content: a textured picture of the pattern, panned by
// t pixels, at the given size.
cv::Mat patternFrame(int pattern, int t, cv::Size size);

// All frames of a clip, in order. Shot i contributes its clean frames; a join
// of L frames adds L mixed frames between the two shots.
std::vector<cv::Mat> renderClip(const ClipLayout& clip);

// 1-based frame number of the last frame of shot i (for cuts: where the
// shot list ends the shot), and the first and last mixed frames of join i.
int lastFrameOfShot(const ClipLayout& clip, int shot);
int firstMixedFrame(const ClipLayout& clip, int join);
int lastMixedFrame(const ClipLayout& clip, int join);

// Lossless codec: frames decode exactly as written, but decoding and seeking
// are slow. For tests about the pixels themselves.
int losslessFourcc();
// Intra-only codec (Motion JPEG): fast to decode and to seek. The default.
int fastFourcc();

// Writes frames to a video file (.avi); false when the writer cannot open it.
bool writeVideo(const std::string& path, const std::vector<cv::Mat>& frames, double fps,
                int fourcc = fastFourcc());

// A 640x360 clip of six shots joined by a cut, a fade, a cut, a dissolve and
// a wipe, written to `path` (.avi); the clip whose outputs must not depend on
// the thread count. False when the writer cannot open it.
bool writeMixedClip(const std::string& path);

// A frame source over frames in memory. An empty Mat is a frame that fails to
// decode; the reported frame count can be set to differ from the real one.
class MemoryFrameSource final : public video::FrameSource {
public:
    MemoryFrameSource(std::vector<cv::Mat> frames, double fps);
    void setReportedFrameCount(double count) { reportedCount_ = count; }

    video::VideoInfo info() const override;
    bool read(cv::Mat& frame) override;
    bool grab() override;
    bool retrieve(cv::Mat& frame) override;
    void seek(long long position) override;
    long long position() const override { return position_; }
    int seekCount() const { return seeks_; }

private:
    std::vector<cv::Mat> frames_;
    double fps_;
    double reportedCount_;
    long long position_ = 0;
    long long grabbed_ = -1;
    int seeks_ = 0;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What a writer puts into a FILE*, byte for byte.
std::string capturedOutput(const std::function<void(std::FILE*)>& write);

// Whole content of a file ("" when missing).
std::string readFile(const std::string& path);
// Writes the bytes as the whole content of a file; false when it cannot.
bool writeFile(const std::string& path, const std::string& bytes);

// The shared footage folder, or "" when it is absent (a user's clone).
std::string mediaDir();

}  // namespace fixtures

namespace fixtures {

// A finished process: its exit status (as the shell sees it, 0 to 255) and
// what it wrote.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the given argument vector (argv[0] included, as it is
// passed to the program), capturing its standard output and error.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv);

}  // namespace fixtures
