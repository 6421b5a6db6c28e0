/*
 * Draws textured, panning shots, joins them into clips, and offers ways to store or serve them:
 * video files, an in-memory frame source, a temporary folder and plain file helpers. renderClip
 * paints one canvas per shot, cuts frames from it at the offsets panOffset gives, and mixes
 * neighbouring shots across a join. shotStart adds up the same layout in numbers only, so a change
 * to how renderClip lays out frames must be matched there.
 */
#include "support/fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace fixtures {
namespace {

// Content is cut from a canvas larger than the frame so that it can pan.
constexpr int kPanMargin = 400;

// The seed depends on the pattern alone, so patternFrame and renderClip paint the same canvas for
// the same pattern and size.
cv::Mat makeCanvas(int pattern, cv::Size size) {
    cv::RNG rng(0x9E3779B9u + 7919u * static_cast<unsigned>(pattern));
    cv::Size canvasSize(size.width + kPanMargin, size.height + kPanMargin);
    // A base hue per pattern, spread around the colour wheel, keeps the
    // histograms of different shots apart. The background varies smoothly in
    // hue, saturation and value, as filmed scenes do, so that its histogram
    // is spread over many bins rather than one.
    const int hue = (pattern * 47) % 180;
    // One random value per 24 pixels or so, enlarged by cubic interpolation, gives the smooth
    // variation. A 320x240 frame has a 720x640 canvas and a 32x28 field.
    cv::Mat field(canvasSize.height / 24 + 2, canvasSize.width / 24 + 2, CV_32FC3);
    rng.fill(field, cv::RNG::UNIFORM, cv::Scalar(-1, -1, -1), cv::Scalar(1, 1, 1));
    cv::resize(field, field, canvasSize, 0, 0, cv::INTER_CUBIC);
    cv::Mat hsv(canvasSize, CV_8UC3);
    for (int y = 0; y < canvasSize.height; ++y) {
        for (int x = 0; x < canvasSize.width; ++x) {
            const cv::Vec3f f = field.at<cv::Vec3f>(y, x);
            // OpenCV keeps 8-bit hue in 0 to 179. Adding 180 before the remainder wraps shifts
            // below zero: pattern 4 has hue 8, and a shift of -18 gives 170.
            hsv.at<cv::Vec3b>(y, x) = cv::Vec3b(
                static_cast<uchar>((hue + static_cast<int>(18 * f[0]) + 180) % 180),
                cv::saturate_cast<uchar>(140 + 70 * f[1]), cv::saturate_cast<uchar>(140 + 80 * f[2]));
        }
    }
    cv::Mat canvas;
    cv::cvtColor(hsv, canvas, cv::COLOR_HSV2BGR);
    // One shape per 900 canvas pixels keeps the density equal at all sizes: 512 shapes on a
    // 720x640 canvas.
    const int shapes = canvasSize.area() / 900;
    for (int i = 0; i < shapes; ++i) {
        cv::Point centre(rng.uniform(0, canvasSize.width), rng.uniform(0, canvasSize.height));
        int h = (hue + rng.uniform(-20, 21) + 180) % 180;
        cv::Mat one(1, 1, CV_8UC3, cv::Scalar(h, rng.uniform(60, 256), rng.uniform(30, 256)));
        cv::Mat bgr;
        cv::cvtColor(one, bgr, cv::COLOR_HSV2BGR);
        cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
        cv::Scalar colour(c[0], c[1], c[2]);
        if (rng.uniform(0, 2) == 0)
            cv::circle(canvas, centre, rng.uniform(3, 18), colour, cv::FILLED);
        else
            cv::rectangle(canvas, centre,
                          centre + cv::Point(rng.uniform(4, 30), rng.uniform(4, 30)), colour,
                          cv::FILLED);
    }
    return canvas;
}

// Where the frame is cut from the canvas at time t: each pattern pans its own
// way, so that two shots mixed in a transition move against each other.
cv::Point panOffset(int pattern, int t) {
    // Pixels moved per frame in x and y. The pattern must not be negative, since its remainder
    // indexes this table.
    const int speeds[][2] = {{3, 1}, {-2, 2}, {1, -3}, {-3, -1}, {2, 3}, {-1, -2}};
    const int* v = speeds[pattern % 6];
    // A C++ remainder keeps the sign of its dividend, so the second one brings negative values
    // into 0 to 399: pattern 1 at t = 1 gives (398, 2). Staying below kPanMargin keeps the frame's
    // rectangle inside the canvas, also for the negative t of an incoming shot.
    auto wrap = [](int x) { return ((x % kPanMargin) + kPanMargin) % kPanMargin; };
    return {wrap(v[0] * t), wrap(v[1] * t)};
}

// Sums the clean and mixed frames before the shot. A join's frames count here whatever its kind,
// so a cut must carry 0 to agree with renderClip. In writeMixedClip's layout, shot 2 starts at 30
// + 0 + 25 + 25 = 80.
int shotStart(const ClipLayout& clip, int shot) {
    int frame = 0;
    for (int i = 0; i < shot; ++i) {
        frame += clip.shots[i].frames;
        if (i < static_cast<int>(clip.joins.size())) frame += clip.joins[i].frames;
    }
    return frame;  // 0-based index of the shot's first clean frame
}

}  // namespace

// The clone gives the caller a picture of its own instead of a view that keeps the whole canvas
// alive.
cv::Mat patternFrame(int pattern, int t, cv::Size size) {
    const cv::Mat canvas = makeCanvas(pattern, size);
    const cv::Point offset = panOffset(pattern, t);
    return canvas(cv::Rect(offset.x, offset.y, size.width, size.height)).clone();
}

std::vector<cv::Mat> renderClip(const ClipLayout& clip) {
    std::vector<cv::Mat> frames;
    const int shots = static_cast<int>(clip.shots.size());
    std::vector<cv::Mat> canvases;
    for (const ShotSpec& s : clip.shots) canvases.push_back(makeCanvas(s.pattern, clip.size));
    auto content = [&](int shot, int t) {
        const cv::Point offset = panOffset(clip.shots[shot].pattern, t);
        return canvases[shot](cv::Rect(offset.x, offset.y, clip.size.width, clip.size.height)).clone();
    };
    for (int s = 0; s < shots; ++s) {
        const int n = clip.shots[s].frames;
        for (int t = 0; t < n; ++t) frames.push_back(content(s, t));
        if (s + 1 >= shots) break;
        const ClipLayout::Join join = s < static_cast<int>(clip.joins.size()) ? clip.joins[s]
                                                                              : ClipLayout::Join{};
        const int len = join.kind == Transition::Cut ? 0 : join.frames;
        // The noise is drawn once per join, not per frame: in a dissolve, a pixel that has
        // switched to the next shot then stays switched as alpha grows.
        cv::RNG rng(1234 + s);
        cv::Mat noise(clip.size, CV_32F);
        rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
        for (int k = 1; k <= len; ++k) {
            // Both shots keep moving through the transition.
            const cv::Mat a = content(s, n + k - 1);
            // Time runs from -len up to -1, so the next shot reaches t = 0 exactly at its first
            // clean frame.
            const cv::Mat b = content(s + 1, k - len - 1);
            // Dividing by len + 1 keeps the share strictly between 0 and 1, so no mixed frame
            // equals a clean one by weight: 25 frames run from 1/26 to 25/26.
            const double alpha = static_cast<double>(k) / (len + 1);  // share of the next shot
            cv::Mat mixed;
            switch (join.kind) {
            case Transition::Fade:
                cv::addWeighted(a, 1.0 - alpha, b, alpha, 0.0, mixed);
                break;
            case Transition::Dissolve: {
                cv::Mat mask = noise < alpha;
                mixed = a.clone();
                b.copyTo(mixed, mask);
                break;
            }
            case Transition::Wipe: {
                mixed = a.clone();
                // The next shot enters from the left. At width 640 over 20 frames, the edge moves
                // from 30 to 609.
                const int edge = static_cast<int>(alpha * clip.size.width);
                b(cv::Rect(0, 0, edge, clip.size.height))
                    .copyTo(mixed(cv::Rect(0, 0, edge, clip.size.height)));
                break;
            }
            case Transition::Cut: break;
            }
            frames.push_back(mixed);
        }
    }
    // The next shot's content starts where its own clock says: shots are
    // drawn from t = 0 at their first clean frame, so the transition shows
    // the frames just before it.
    return frames;
}

// A 0-based start plus the length is the 1-based number of the last clean frame: 30 frames from
// index 0 end at frame 30.
int lastFrameOfShot(const ClipLayout& clip, int shot) {
    return shotStart(clip, shot) + clip.shots[shot].frames;
}

int firstMixedFrame(const ClipLayout& clip, int join) { return lastFrameOfShot(clip, join) + 1; }

// For a join of 0 frames this is one less than firstMixedFrame, an empty range.
int lastMixedFrame(const ClipLayout& clip, int join) {
    return lastFrameOfShot(clip, join) + clip.joins[join].frames;
}

int losslessFourcc() { return cv::VideoWriter::fourcc('F', 'F', 'V', '1'); }
int fastFourcc() { return cv::VideoWriter::fourcc('M', 'J', 'P', 'G'); }

// The first frame sets the picture size, so the others must share it.
bool writeVideo(const std::string& path, const std::vector<cv::Mat>& frames, double fps,
                int fourcc) {
    if (frames.empty()) return false;
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, fourcc, fps, frames.front().size());
    if (!writer.isOpened()) return false;
    for (const cv::Mat& f : frames) writer.write(f);
    // Releasing finishes the file before the caller opens it.
    writer.release();
    return true;
}

// The layout gives 190 clean and 65 mixed frames, 255 in all.
bool writeMixedClip(const std::string& path) {
    ClipLayout clip;
    clip.size = cv::Size(640, 360);
    clip.shots = {{30, 0}, {25, 1}, {40, 2}, {30, 3}, {35, 4}, {30, 0}};
    clip.joins = {{Transition::Cut, 0}, {Transition::Fade, 25}, {Transition::Cut, 0},
                  {Transition::Dissolve, 20}, {Transition::Wipe, 20}};
    return writeVideo(path, renderClip(clip), clip.fps);
}

// The count is read from the member frames_, as the parameter has been moved from by then. This
// relies on frames_ being declared before reportedCount_.
MemoryFrameSource::MemoryFrameSource(std::vector<cv::Mat> frames, double fps)
    : frames_(std::move(frames)), fps_(fps), reportedCount_(static_cast<double>(frames_.size())) {}

// The size comes from the first frame that is not empty, so a broken opening frame does not hide
// it.
video::VideoInfo MemoryFrameSource::info() const {
    video::VideoInfo v;
    v.frameCount = reportedCount_;
    v.frameRate = fps_;
    for (const cv::Mat& f : frames_) {
        if (!f.empty()) {
            v.width = f.cols;
            v.height = f.rows;
            break;
        }
    }
    return v;
}

// The position advances even when the read fails, so a caller can step past a broken frame. The
// clone keeps the caller's edits out of the stored frames.
bool MemoryFrameSource::read(cv::Mat& frame) {
    const long long p = position_++;
    if (p < 0 || p >= static_cast<long long>(frames_.size()) || frames_[p].empty()) {
        frame.release();
        return false;
    }
    frame = frames_[p].clone();
    return true;
}

// Remembers which frame was taken, so retrieve can deliver it, repeatedly if asked, without moving
// the position.
bool MemoryFrameSource::grab() {
    grabbed_ = position_++;
    return grabbed_ >= 0 && grabbed_ < static_cast<long long>(frames_.size()) &&
           !frames_[grabbed_].empty();
}

bool MemoryFrameSource::retrieve(cv::Mat& frame) {
    if (grabbed_ < 0 || grabbed_ >= static_cast<long long>(frames_.size()) ||
        frames_[grabbed_].empty()) {
        frame.release();
        return false;
    }
    frame = frames_[grabbed_].clone();
    return true;
}

void MemoryFrameSource::seek(long long position) {
    ++seeks_;
    position_ = position;
    // Forgets the grabbed frame, so retrieve fails after a seek until the next grab.
    grabbed_ = -1;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/shotscene-test-XXXXXX";
    // mkdtemp fills in the X characters in place. On failure path_ stays empty, and the destructor
    // then removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string capturedOutput(const std::function<void(std::FILE*)>& write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    if (file == nullptr) return "<no memory stream>";
    write(file);
    // Closing the stream brings buffer and size up to date, so the text may only be built
    // afterwards. The callback must leave the file open, and the buffer is ours to free.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Flushing before the check makes a write error that buffering would hide show in the result.
    return static_cast<bool>(out.flush());
}

// The README.md marks the folder as present; a folder without it counts as absent.
std::string mediaDir() {
    const std::string dir = SHOTSCENE_MEDIA_DIR;
    std::error_code ec;
    return std::filesystem::exists(dir + "/README.md", ec) ? dir : std::string();
}

}  // namespace fixtures
