#pragma once
// Every stage reads video through this layer: frames in order, by exact
// 0-based position, plus what the reader reports about the video.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace video {

// What the reader reports. The frame count is only an estimate for many
// containers (and 0 when unknown); stages count the frames actually delivered.
struct VideoInfo {
    double frameCount = 0.0;
    double frameRate = 0.0;
    double width = 0.0;
    double height = 0.0;
    // The frame rate as an exact fraction (30000/1001); 0/0 when unknown.
    int frameRateNum = 0;
    int frameRateDen = 0;
    // Shape of one stored pixel (16:11 for PAL 4:3 stored as 704x576); 1:1
    // when the stream does not say.
    int sampleAspectNum = 1;
    int sampleAspectDen = 1;
    // The rate the stream is timed at (FFmpeg's r_frame_rate: 25/1 for a 25
    // fps stream that drops or repeats frames, whose average rate is lower);
    // 0/0 when unknown.
    int nominalRateNum = 0;
    int nominalRateDen = 0;
    // The container's index of the stream the frames come from; -1 when
    // unknown (a reader not over a container).
    int streamIndex = -1;
    // The further clockwise turn, 0 or 180 degrees, that shows the frames as
    // players do: a quarter-turn rotation tag is applied the other way round,
    // as the OpenCV reader the analysis was tuned on applied it.
    int displayTurn = 0;
};

// A decoded picture, still in the decoder's own form. Conversion to BGR is a
// step of its own so that a caller can run it off the reading thread.
class DecodedFrame {
public:
    // What a reader keeps of one picture; it owns its pixels, so it stays
    // valid after the reader moves on.
    class Picture {
    public:
        virtual ~Picture() = default;
        // 8-bit BGR at the size the reader reports (display rotation applied).
        virtual void toBgr(cv::Mat& bgr) const = 0;
        // Memory the picture holds, for queues bounded in bytes.
        virtual std::size_t bytes() const = 0;
    };

    DecodedFrame() = default;
    explicit DecodedFrame(std::shared_ptr<const Picture> picture) : picture_(std::move(picture)) {}

    bool empty() const { return !picture_; }
    // An empty frame gives an empty Mat.
    void toBgr(cv::Mat& bgr) const {
        if (picture_) picture_->toBgr(bgr);
        else bgr.release();
    }
    std::size_t bytes() const { return picture_ ? picture_->bytes() : 0; }
    void release() { picture_.reset(); }

private:
    std::shared_ptr<const Picture> picture_;
};

// Where each frame of a stream lies, as the reader recorded it while reading
// the stream in order: entry i is frame i. A reader given the index of an
// earlier reader on the same file seeks with it at once.
struct FrameIndex {
    struct Entry {
        // Presentation time in the stream's time base; kNoTime when unknown.
        std::int64_t pts = 0;
        // Decode time of the packet the frame began in (kNoTime when unknown).
        std::int64_t dts = 0;
        bool key = false;      // decoding can start here
        bool decoded = false;  // false: the frame's packet exists but did not decode
    };
    static constexpr std::int64_t kNoTime = INT64_MIN;
    std::vector<Entry> entries;
    // The stream's time base and the first frame's time, for frame times.
    int timeBaseNum = 0;
    int timeBaseDen = 1;
    // True once the whole stream was read: entries hold every frame.
    bool complete = false;
    // False when the stream's timestamps jumped (files joined end to end):
    // times after a jump are continued from before it, and seeks decode
    // from the top instead.
    bool seekableByTime = true;
    // False when the frames' timestamps do not rise in the order they are
    // shown (they run backwards or repeat): frame times then come from the
    // rate, and seeks decode from the top.
    bool timesUsable = true;
};

// Seconds after the index's first frame at which frame `i` is shown, from
// the stream's timestamps; NaN when either frame has none or the time base
// is unknown.
double indexedFrameTime(const FrameIndex& index, long long i);

// What a reader found about the stream while reading it; the stages turn
// these into warnings.
struct StreamNotes {
    // First frame (0-based) whose picture size differs from the first frame's;
    // -1 when none does. Such frames are scaled to the first frame's size.
    long long sizeChangedAt = -1;
    int changedWidth = 0;
    int changedHeight = 0;
    // True when the stream ended well before the end its container gives
    // (by the stream's duration and the last frame's time).
    bool endedEarly = false;
    double lastFrameEnd = 0.0;    // seconds after the first frame
    double expectedEnd = 0.0;     // seconds after the first frame
    // True when the frames' timestamps run backwards or repeat: the frames
    // are numbered in the order the decoder shows them, their times come
    // from the frame rate.
    bool timesUnusable = false;
    // True when the frames' timestamps are those of decoding, not of showing
    // (a remux that copied one into the other): every picture is numbered in
    // the order the decoder shows it, its time estimated from the frame rate.
    bool timesInDecodeOrder = false;
    // Pictures the decoder delivered that were left out: a few in a row whose
    // times lay at or before frames already shown (strays of damaged data).
    long long picturesLeftOut = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual VideoInfo info() const = 0;

    // Decodes the next frame into `frame` (BGR, 8-bit). On failure returns
    // false and leaves `frame` empty; the position still moves on by one.
    virtual bool read(cv::Mat& frame) = 0;
    // As read, but the frame is left unconverted (see DecodedFrame). By
    // default a reader that only delivers BGR hands out its converted copy.
    virtual bool readDecoded(DecodedFrame& frame);
    // Moves past the next frame without converting it; false when none came.
    virtual bool grab() = 0;
    // The frame last grabbed, converted; false and empty when there is none.
    virtual bool retrieve(cv::Mat& frame) = 0;

    // Makes the next read deliver the frame that sequential reading delivers
    // at 0-based index `position`.
    virtual void seek(long long position) = 0;
    // 0-based index of the frame the next read delivers.
    virtual long long position() const = 0;

    // True once the stream is known to hold no frame at or after position().
    // Readers that cannot tell report false (see knowsEnd).
    virtual bool ended() const { return false; }
    // Whether ended() means anything; sequential reading otherwise takes a
    // long run of failed reads for the end.
    virtual bool knowsEnd() const { return false; }
    // Presentation time of frame `index` in seconds after the first frame:
    // the stream's own timestamps (exact on variable-frame-rate video) for
    // frames the reader has passed or knows from a given index, otherwise
    // index / frame rate (NaN without a usable rate).
    virtual double frameTime(long long index) const;
    // The positions recorded so far, to hand to another reader on the same
    // file (ReaderOptions::frameIndex); null when the reader keeps none.
    virtual std::shared_ptr<const FrameIndex> frameIndex() const { return nullptr; }
    // What reading found about the stream so far.
    virtual StreamNotes notes() const { return {}; }
};

// How a reader is to decode.
struct ReaderOptions {
    // Threads the decoder itself may use; 0 lets the reader choose, the same
    // on every machine (decoder_threads.hpp).
    int decoderThreads = 0;
    // Threads that only split a picture (its slices), never several pictures
    // decoded at once: such a decoder gives the frames of a single thread at
    // every thread count, also where damage in a stream is concealed, which
    // a decoder working on several pictures at once does differently for
    // every number of threads.
    bool slicesOnly = false;
    // The index an earlier reader recorded on the same file, if any.
    std::shared_ptr<const FrameIndex> frameIndex;
};

// Opens a video file; null when the reader cannot open it.
std::unique_ptr<FrameSource> openVideo(const std::string& path, const ReaderOptions& options = {});
// As above; on failure `problem` completes a sentence that starts with the
// quoted path (see open_problem.hpp).
std::unique_ptr<FrameSource> openVideo(const std::string& path, const ReaderOptions& options,
                                       std::string& problem);

}  // namespace video
