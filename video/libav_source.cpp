// FrameSource on FFmpeg's libraries. Frames are numbered in the order the
// decoder delivers them; where every packet carries a presentation time, a
// packet that did not decode keeps its number. The first reading records
// every frame's timestamp, so that a seek later lands on the frame
// sequential reading gave at that number: it seeks to the key frame before
// it by timestamp and decodes forward, matching timestamps.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <climits>
#include <utility>

#include "video/decoder_threads.hpp"
#include "video/frame_source.hpp"
#include "video/libav_handles.hpp"
#include "video/libav_picture.hpp"
#include "video/open_problem.hpp"
#include "video/picture_limit.hpp"
#include "video/readers.hpp"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/display.h>
}

namespace video {
namespace {

// Forward seeks up to this many frames read through instead (a common key
// frame interval).
constexpr long long kForwardReadLimit = 250;
// Key frames tried, each further back, before a seek starts from the top.
constexpr int kSeekAttempts = 3;
// Errors in a row while the decoder drains before it is taken as done.
constexpr int kDrainErrorLimit = 64;
// A forward jump of the timestamps this long, in containers that allow
// jumps, is taken for streams joined end to end (as ffmpeg takes it).
constexpr int kTimeJumpSeconds = 10;
// Durations shorter than OpenCV's reader treats as none.
constexpr double kNoDuration = 0.000025;
// A stream ends early when its last frame ends this long before the end its
// container gives, and by this fraction of the duration.
constexpr double kEarlyEndSeconds = 1.0;
constexpr double kEarlyEndFraction = 0.02;
// Pictures in a row whose times lie at or before the last frame's: fewer
// are strays of damaged data and are left out; this many mean the stream's
// times run backwards, and every picture is numbered in the decoder's order.
constexpr std::size_t kBackwardPictures = 4;
// Packets looked at when the stream opens to tell whether its presentation
// times follow the decoding order (a remux that copied decode times into
// them): enough for a few groups of reordered pictures.
constexpr std::size_t kOrderScanPackets = 32;

// FFmpeg takes a name with a colon for a protocol ("clip:take2.mp4",
// "concat:a|b", "http://..."); the file protocol named outright makes any
// name a local file, and the whitelist keeps a container from opening any
// other protocol on its own.
constexpr const char kFileProtocol[] = "file:";
constexpr const char kOnlyFiles[] = "file";
// Formats that read files, devices or addresses other than the one named:
// playlists (hls, dash), lists of files to join (concat, imf), formats
// that open companion files (mlv, vobsub), filter graphs and session
// descriptions, and capture devices. They are never chosen.
constexpr const char kRefusedFormats[] =
    "hls,dash,concat,imf,mlv,vobsub,lavfi,sdp,rtp,rtsp,sap,avisynth,vapoursynth,"
    "alsa,fbdev,iec61883,jack,kmsgrab,libcdio,libdc1394,openal,oss,pulse,video4linux2,v4l2,x11grab";

// Every demuxer FFmpeg has but the refused ones, for its format whitelist.
std::string allowedFormats() {
    std::string list;
    void* at = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&at)) {
        if (av_match_list(f->name, kRefusedFormats, ',') > 0) continue;
        if (!list.empty()) list += ',';
        list += f->name;
    }
    return list;
}

// The format FFmpeg finds in the named file's bytes, or "".
std::string probedFormat(const std::string& url) {
    Options options;
    options.set("protocol_whitelist", kOnlyFiles);
    AVIOContext* io = nullptr;
    if (avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, options.get()) < 0) return "";
    const IoPtr owned(io);
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0) < 0 || format == nullptr) return "";
    return format->name;
}

constexpr std::int64_t kNoTime = FrameIndex::kNoTime;
constexpr const char kLogLevelVariable[] = "OPENCV_FFMPEG_LOGLEVEL";

double r2d(AVRational r) { return r.num == 0 || r.den == 0 ? 0.0 : double(r.num) / double(r.den); }

std::int64_t frameTimeOf(const AVFrame& frame) {
    const std::int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    return pts == AV_NOPTS_VALUE ? kNoTime : pts;
}

struct Event {
    long long index = 0;
    FramePtr frame;  // null: the frame's packet did not decode
};

// Clockwise rotation in degrees the stream asks for at display.
int displayRotation(const AVStream& st) {
    const uint8_t* matrix = av_stream_get_side_data(&st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return 0;
    // The matrix's angle is counterclockwise as it maps display to storage:
    // the picture turns clockwise by as much (a "-90 degrees" tag stands a
    // landscape picture upright).
    int angle = static_cast<int>(std::lrint(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix))));
    angle %= 360;
    if (angle < 0) angle += 360;
    return angle == 90 || angle == 180 || angle == 270 ? angle : 0;
}

class LibavSource final : public FrameSource {
public:
    LibavSource(std::string path, ReaderOptions options)
        : path_(std::move(path)), options_(std::move(options)) {
        index_ = std::make_shared<FrameIndex>();
        if (options_.frameIndex) given_ = options_.frameIndex;
    }
    ~LibavSource() override { close(); }
    LibavSource(const LibavSource&) = delete;
    LibavSource& operator=(const LibavSource&) = delete;

    // "" when open; else why not.
    std::string open() {
        std::string problem = openDemuxer();
        if (!problem.empty()) return problem;
        const OrderScan scan = scanOrder();
        if (scan != OrderScan::Undecoded) {
            // The scan fed the decoder to its end: start again from a fresh
            // one, whichever order it found.
            decodeOrder_ = scan == OrderScan::TimesOfDecoding;
            close();
            problem = openDemuxer();
            if (!problem.empty()) return problem;
        }
        rankByTime_ = !decodeOrder_;
        timesUnusable_ = decodeOrder_;
        describe();
        if (given_) buildLookup(*given_);
        return "";
    }

    VideoInfo info() const override { return info_; }

    bool read(cv::Mat& frame) override {
        FramePtr f = next();
        if (!f) {
            frame.release();
            return false;
        }
        AvPicture(std::move(f), shape_).toBgr(frame);
        return true;
    }

    bool readDecoded(DecodedFrame& frame) override {
        FramePtr f = next();
        if (!f) {
            frame.release();
            return false;
        }
        frame = DecodedFrame(std::make_shared<AvPicture>(std::move(f), shape_));
        return true;
    }

    bool grab() override {
        grabbed_ = next();
        return grabbed_ != nullptr;
    }

    bool retrieve(cv::Mat& frame) override {
        if (!grabbed_) {
            frame.release();
            return false;
        }
        AvPicture(*grabbed_, shape_).toBgr(frame);
        return true;
    }

    void seek(long long position) override;
    long long position() const override { return position_; }
    bool ended() const override { return ended_ && events_.empty(); }
    bool knowsEnd() const override { return true; }

    double frameTime(long long index) const override {
        // Times found unusable while reading are so before the index says it.
        if (timesUnusable_) return FrameSource::frameTime(index);
        const double t = indexedFrameTime(given_ ? *given_ : *index_, index);
        return std::isnan(t) ? FrameSource::frameTime(index) : t;
    }

    std::shared_ptr<const FrameIndex> frameIndex() const override {
        if (given_) return given_;
        return std::make_shared<const FrameIndex>(*index_);
    }

    StreamNotes notes() const override { return notes_; }

private:
    std::string openDemuxer();
    void close();
    void describe();
    void buildLookup(const FrameIndex& index);
    // The next frame at position(), or null when it failed or the stream
    // ended; the position moves on by one either way.
    FramePtr next();
    // Decodes until at least one event is queued; false at the end.
    bool pull();
    void onOutput(const AVFrame& frame);
    // Numbers one picture and queues it.
    void place(const AVFrame& frame);
    // The pictures held back as going backwards were strays: left out.
    void dropBackward();
    // Number of the frame shown at `ts` while counting from the top.
    long long countedIndex(std::int64_t ts);
    void record(long long index, const FrameIndex::Entry& entry);
    void restart();
    bool seekToKey(long long key, long long target);
    void finishStream();
    void continueTimes(AVPacket& packet);
    // True when the packets' presentation times rise in decoding order
    // although the decoder shows their pictures in another order. Packets it
    // reads without decoding wait in scanned_ for pull().
    // Whether the times of the first packets are those of decoding, told by
    // a trial decode where they rise in decoding order.
    enum class OrderScan { Undecoded, TimesOfDecoding, TimesOfShowing };
    OrderScan scanOrder();
    // The next packet of the file into packet_: a scanned one first.
    int readPacket();
    const FrameIndex& known() const { return given_ ? *given_ : *index_; }

    std::string path_;
    ReaderOptions options_;
    DemuxerPtr format_;
    DecoderPtr decoder_;
    AVStream* stream_ = nullptr;  // owned by format_
    int streamIndex_ = -1;
    PacketPtr packet_;
    FramePtr frame_;
    FramePtr grabbed_;
    bool havePacket_ = false;
    bool draining_ = false;
    bool ended_ = false;
    int drainErrors_ = 0;

    VideoInfo info_;
    int rotation_ = 0;
    std::shared_ptr<BgrShape> shapeOwned_;
    std::shared_ptr<const BgrShape> shape_;

    // Recorded while reading from the top; or given by an earlier reader.
    std::shared_ptr<FrameIndex> index_;
    std::shared_ptr<const FrameIndex> given_;
    // (pts, index) sorted by pts, for the times that occur once only.
    std::vector<std::pair<std::int64_t, long long>> lookup_;
    // Index of the frame with this time; -1 when none or several have it.
    long long frameAt(std::int64_t pts) const;

    // Counting: numbers come from counting the decoder's frames (from the
    // top). Otherwise from the recorded timestamps (after a seek).
    bool counting_ = true;
    bool synced_ = true;  // after a seek: the key frame has been seen
    bool landedLate_ = false;
    long long nextIndex_ = 0;
    // Presentation times of the packets read so far, sorted, each once: a
    // frame's number while counting is its time's rank among them, from the
    // first frame that decoded on, so a packet that gave no frame keeps its
    // place. Only while every packet has a time and the frames' times rise:
    // otherwise (XviD in AVI, raw streams, times running backwards) frames
    // are numbered in the order the decoder delivers them.
    std::vector<std::int64_t> packetTimes_;
    bool rankByTime_ = true;
    std::int64_t firstTime_ = kNoTime;
    std::int64_t lastTime_ = kNoTime;  // of the latest frame counted
    bool anyDecoded_ = false;
    bool timesUnusable_ = false;
    // The stream's presentation times are its decode times (found when it
    // opens): pictures are numbered in the decoder's order and timed by the
    // rate, while seeks still find them by their (unique) times.
    bool decodeOrder_ = false;
    std::deque<PacketPtr> scanned_;
    // Pictures whose times went back, held until it is clear whether the
    // stream's times run backwards.
    std::vector<FramePtr> backward_;
    // Timestamps of streams joined end to end are continued across the jump.
    std::int64_t timeOffset_ = 0;
    std::int64_t lastDts_ = kNoTime;
    bool timesJumped_ = false;
    std::deque<Event> events_;
    long long position_ = 0;

    StreamNotes notes_;
    std::int64_t lastEnd_ = kNoTime;  // end of the latest frame, stream time base
};

// The stream ffmpeg's command line takes, and its decoder: the largest
// picture of the streams read while probing, a default stream before the
// others unless one of them is much larger; never a cover picture, nor a
// stream with no decoder. (libavformat's own choice, av_find_best_stream,
// weighs bit rates and can take a small preview before the main picture.)
// An AVERROR when there is none.
int videoStreamOf(AVFormatContext* format, const AVCodec*& codec) {
    // ffmpeg's weights, added to the picture's area in pixels.
    constexpr long long kReadWhileProbing = 100000000;
    constexpr long long kDefaultStream = 5000000;
    int best = AVERROR_STREAM_NOT_FOUND;
    long long bestScore = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
        if (decoder == nullptr) {
            if (best < 0) best = AVERROR_DECODER_NOT_FOUND;
            continue;
        }
        const long long score =
            static_cast<long long>(st->codecpar->width) * st->codecpar->height +
            ((st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) != 0 ? kReadWhileProbing : 0) +
            ((st->disposition & AV_DISPOSITION_DEFAULT) != 0 ? kDefaultStream : 0);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
            codec = decoder;
        }
    }
    return best;
}

std::string LibavSource::openDemuxer() {
    const std::string url = std::string(kFileProtocol) + path_;
    {
        Options options;
        options.set("protocol_whitelist", kOnlyFiles);
        static const std::string allowed = allowedFormats();
        options.set("format_whitelist", allowed.c_str());
        // A picture's name is its file: "take%03d.png" is not a pattern
        // for other files.
        options.set("pattern_type", "none");
        AVFormatContext* opened = nullptr;
        const int err = avformat_open_input(&opened, url.c_str(), nullptr, options.get());
        format_.reset(opened);
        if (err < 0) {
            const std::string probed = probedFormat(url);
            if (!probed.empty() && av_match_list(probed.c_str(), kRefusedFormats, ',') > 0)
                return readsOtherFiles(probed);
            return kNotAVideo;
        }
    }
    // Sizes the container declares, before probing decodes anything: a
    // picture too large is refused without decoding it.
    long long declaredWidth = 0;
    long long declaredHeight = 0;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters& par = *format_->streams[i]->codecpar;
        if (par.codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (double(par.width) * par.height > double(declaredWidth) * declaredHeight) {
            declaredWidth = par.width;
            declaredHeight = par.height;
        }
    }
    if (declaredWidth <= 0) stillPictureSize(path_, declaredWidth, declaredHeight);
    std::string tooLarge = pictureSizeProblem(declaredWidth, declaredHeight);
    if (!tooLarge.empty()) return tooLarge;
    {
        // The decoders the probe opens are bounded as the reader's own is.
        StreamOptions perStream(format_->nb_streams, "max_pixels", std::to_string(affordablePixels()).c_str());
        if (avformat_find_stream_info(format_.get(), perStream.get()) < 0) return kNotAVideo;
    }

    const AVCodec* codec = nullptr;
    const int best = videoStreamOf(format_.get(), codec);
    if (best == AVERROR_DECODER_NOT_FOUND) return kNoDecoder;
    if (best < 0) return kNoVideoStream;
    streamIndex_ = best;
    stream_ = format_->streams[best];
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != best) format_->streams[i]->discard = AVDISCARD_ALL;
    tooLarge = pictureSizeProblem(stream_->codecpar->width, stream_->codecpar->height);
    if (!tooLarge.empty()) return tooLarge;

    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    if (avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) return kNotAVideo;
    // A fixed number of decoding threads unless told (see decoder_threads).
    // Never more than the picture size allows (decoder_threads.hpp).
    const int mostThreads = decoderThreadsFor(decoder_->width, decoder_->height);
    decoder_->thread_count = options_.decoderThreads > 0
                                 ? std::min(options_.decoderThreads, mostThreads)
                                 : mostThreads;
    if (options_.slicesOnly) decoder_->thread_type = FF_THREAD_SLICE;
    // A picture that grows past the limit later in the stream does not decode.
    decoder_->max_pixels = affordablePixels();
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return kNoDecoder;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) throw std::bad_alloc();
    return "";
}

LibavSource::OrderScan LibavSource::scanOrder() {
    // Only a decoder that holds pictures back can show them out of order.
    if (stream_->codecpar->video_delay <= 0) return OrderScan::Undecoded;
    std::int64_t last = kNoTime;
    while (scanned_.size() < kOrderScanPackets) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) throw std::bad_alloc();
        if (av_read_frame(format_.get(), packet.get()) < 0) break;
        if (packet->stream_index != streamIndex_) continue;
        const std::int64_t pts = packet->pts;
        scanned_.push_back(std::move(packet));
        // Times that go back in decoding order are reordered as they should be.
        if (pts == AV_NOPTS_VALUE || (last != kNoTime && pts <= last)) return OrderScan::Undecoded;
        last = pts;
    }
    if (scanned_.size() < kOrderScanPackets) return OrderScan::Undecoded;
    // Times rise in decoding order: either no picture is reordered, or the
    // times are those of decoding. The decoder's order of the pictures says
    // which.
    bool outOfOrder = false;
    std::int64_t shown = kNoTime;
    const auto take = [&] {
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            const std::int64_t ts = frameTimeOf(*frame_);
            if (ts != kNoTime && shown != kNoTime && ts < shown) outOfOrder = true;
            if (ts != kNoTime) shown = ts;
            av_frame_unref(frame_.get());
        }
    };
    for (const PacketPtr& packet : scanned_) {
        if (avcodec_send_packet(decoder_.get(), packet.get()) == AVERROR(EAGAIN)) {
            take();
            avcodec_send_packet(decoder_.get(), packet.get());
        }
        take();
    }
    avcodec_send_packet(decoder_.get(), nullptr);
    take();
    return outOfOrder ? OrderScan::TimesOfDecoding : OrderScan::TimesOfShowing;
}

int LibavSource::readPacket() {
    if (scanned_.empty()) return av_read_frame(format_.get(), packet_.get());
    av_packet_move_ref(packet_.get(), scanned_.front().get());
    scanned_.pop_front();
    return 0;
}

void LibavSource::close() {
    scanned_.clear();
    events_.clear();
    grabbed_.reset();
    frame_.reset();
    packet_.reset();
    decoder_.reset();
    format_.reset();
    stream_ = nullptr;
    havePacket_ = draining_ = ended_ = false;
    drainErrors_ = 0;
}

void LibavSource::describe() {
    const AVStream& st = *stream_;
    rotation_ = displayRotation(st);
    int width = st.codecpar->width;
    int height = st.codecpar->height;
    if (width <= 0) width = decoder_->width;
    if (height <= 0) height = decoder_->height;
    if (rotation_ == 90 || rotation_ == 270) std::swap(width, height);
    info_.width = width;
    info_.height = height;

    // The rate as OpenCV 4.6's reader gives it: the average rate, else the
    // time base's (raw Motion JPEG reports 1200000).
    AVRational rate = st.avg_frame_rate;
    if (r2d(rate) < kNoDuration) rate = AVRational{st.time_base.den, st.time_base.num};
    info_.frameRate = r2d(rate);
    if (rate.num > 0 && rate.den > 0) {
        av_reduce(&info_.frameRateNum, &info_.frameRateDen, rate.num, rate.den, INT32_MAX);
    }
    // The container's count, else duration times rate.
    double count = static_cast<double>(st.nb_frames);
    if (st.nb_frames == 0) {
        double seconds = double(format_->duration) / AV_TIME_BASE;
        if (seconds < kNoDuration) seconds = double(st.duration) * r2d(st.time_base);
        count = std::floor(seconds * info_.frameRate + 0.5);
    }
    info_.frameCount = count;
    const AVRational sar = av_guess_sample_aspect_ratio(format_.get(), stream_, nullptr);
    if (sar.num > 0 && sar.den > 0) {
        av_reduce(&info_.sampleAspectNum, &info_.sampleAspectDen, sar.num, sar.den, INT32_MAX);
    }
    const AVRational nominal = st.r_frame_rate;
    if (nominal.num > 0 && nominal.den > 0)
        av_reduce(&info_.nominalRateNum, &info_.nominalRateDen, nominal.num, nominal.den, INT32_MAX);
    info_.streamIndex = st.index;
    info_.displayTurn = rotation_ == 90 || rotation_ == 270 ? 180 : 0;
    index_->timeBaseNum = st.time_base.num;
    index_->timeBaseDen = st.time_base.den;
}

void LibavSource::buildLookup(const FrameIndex& index) {
    lookup_.clear();
    lookup_.reserve(index.entries.size());
    for (std::size_t i = 0; i < index.entries.size(); ++i)
        if (index.entries[i].pts != kNoTime)
            lookup_.emplace_back(index.entries[i].pts, static_cast<long long>(i));
    std::sort(lookup_.begin(), lookup_.end());
    // A time that occurs twice names no frame.
    std::vector<std::pair<std::int64_t, long long>> unique;
    unique.reserve(lookup_.size());
    for (std::size_t i = 0; i < lookup_.size(); ++i) {
        const bool twice = (i > 0 && lookup_[i - 1].first == lookup_[i].first) ||
                           (i + 1 < lookup_.size() && lookup_[i + 1].first == lookup_[i].first);
        if (!twice) unique.push_back(lookup_[i]);
    }
    unique.shrink_to_fit();
    lookup_.swap(unique);
}

long long LibavSource::frameAt(std::int64_t pts) const {
    if (pts == kNoTime) return -1;
    const auto at = std::lower_bound(lookup_.begin(), lookup_.end(), std::make_pair(pts, LLONG_MIN));
    return at != lookup_.end() && at->first == pts ? at->second : -1;
}

void LibavSource::record(long long index, const FrameIndex::Entry& entry) {
    if (given_ || index_->complete) return;
    if (index == static_cast<long long>(index_->entries.size())) index_->entries.push_back(entry);
}

long long LibavSource::countedIndex(std::int64_t ts) {
    if (ts == kNoTime) return nextIndex_;
    if (!anyDecoded_) firstTime_ = ts;
    if (rankByTime_) {
        const auto from = std::lower_bound(packetTimes_.begin(), packetTimes_.end(), firstTime_);
        const long long index = std::lower_bound(from, packetTimes_.end(), ts) - from;
        if (index >= nextIndex_) {
            // The packets between the last frame and this one gave no frame.
            for (long long k = static_cast<long long>(index_->entries.size()); k < index; ++k) {
                const auto at = from + k;
                record(k, {at < packetTimes_.end() ? *at : kNoTime, kNoTime, false, false});
            }
            lastTime_ = ts;
            return index;
        }
        // A time at or before the last frame's: the timestamps say nothing
        // about the order, so the decoder's order numbers the frames.
        rankByTime_ = false;
    }
    if (lastTime_ != kNoTime && ts <= lastTime_) timesUnusable_ = true;
    lastTime_ = ts;
    return nextIndex_;
}

void LibavSource::dropBackward() {
    notes_.picturesLeftOut += static_cast<long long>(backward_.size());
    backward_.clear();
}

void LibavSource::onOutput(const AVFrame& frame) {
    const std::int64_t ts = frameTimeOf(frame);
    if (frame.pkt_duration > 0 && ts != kNoTime) lastEnd_ = std::max(lastEnd_, ts + frame.pkt_duration);
    else if (ts != kNoTime) lastEnd_ = std::max(lastEnd_, ts);
    if (counting_ && rankByTime_ && ts != kNoTime && lastTime_ != kNoTime && ts <= lastTime_) {
        backward_.push_back(cloneFrame(frame));
        if (backward_.size() < kBackwardPictures) return;
        rankByTime_ = false;
        timesUnusable_ = true;
        std::vector<FramePtr> held;
        held.swap(backward_);
        for (const FramePtr& f : held) place(*f);
        return;
    }
    if (!backward_.empty()) dropBackward();
    place(frame);
}

void LibavSource::place(const AVFrame& frame) {
    const std::int64_t ts = frameTimeOf(frame);

    // The first picture fixes the conversion of all.
    if (!shape_) {
        auto shape = std::make_shared<BgrShape>();
        shape->width = frame.width;
        shape->height = frame.height;
        shape->format = frame.format;
        shape->codedWidth = std::max(decoder_->coded_width, frame.width);
        shape->codedHeight = std::max(decoder_->coded_height, frame.height);
        shape->rotation = rotation_;
        const bool turned = rotation_ == 90 || rotation_ == 270;
        shape->outWidth = static_cast<int>(turned ? info_.height : info_.width);
        shape->outHeight = static_cast<int>(turned ? info_.width : info_.height);
        if (shape->outWidth <= 0 || shape->outHeight <= 0) {
            shape->outWidth = frame.width;
            shape->outHeight = frame.height;
        }
        shape_ = shape;
    }

    const bool key = frame.key_frame != 0;
    long long index;
    if (counting_) {
        index = countedIndex(ts);
    } else {
        const long long mapped = frameAt(ts);
        if (!synced_) {
            // After a seek, frames before the first key frame may lean on
            // pictures the decoder never saw.
            if (!key || mapped < 0) return;
            // Any key frame up to the target will do: decoding from it gives
            // the frames after it as the pass had them.
            if (mapped > position_) {
                landedLate_ = true;
                return;
            }
            synced_ = true;
        }
        index = mapped >= 0 ? mapped : nextIndex_;
    }
    // Where the first reading found no picture (a frame that came too late,
    // or did not decode then), none is delivered now either.
    const FrameIndex& k = known();
    const bool recordedBefore = index < static_cast<long long>(k.entries.size());
    if (recordedBefore && !k.entries[index].decoded) {
        events_.push_back({index, nullptr});
        nextIndex_ = index + 1;
        return;
    }
    anyDecoded_ = true;
    if (!sameShape(frame, *shape_) && notes_.sizeChangedAt < 0) {
        notes_.sizeChangedAt = index;
        notes_.changedWidth = frame.width;
        notes_.changedHeight = frame.height;
    }
    const std::int64_t dts = frame.pkt_dts == AV_NOPTS_VALUE ? kNoTime : frame.pkt_dts;
    // A picture the decoder could only patch up (lost slices concealed from
    // other frames) counts as a frame that did not decode.
    if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT)) {
        record(index, {ts, dts, key, false});
        events_.push_back({index, nullptr});
        nextIndex_ = index + 1;
        return;
    }
    record(index, {ts, dts, key, true});
    events_.push_back({index, cloneFrame(frame)});
    nextIndex_ = index + 1;
}

bool LibavSource::pull() {
    while (events_.empty()) {
        if (ended_) return false;
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got == 0) {
            drainErrors_ = 0;
            onOutput(*frame_);
            av_frame_unref(frame_.get());
            continue;
        }
        if (got == AVERROR_EOF) {
            finishStream();
            return !events_.empty();
        }
        if (got != AVERROR(EAGAIN)) {
            if (draining_ && ++drainErrors_ > kDrainErrorLimit) {
                finishStream();
                return !events_.empty();
            }
            if (draining_) continue;
        }
        if (draining_) {
            finishStream();
            return !events_.empty();
        }
        if (!havePacket_) {
            const int r = readPacket();
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) {
                // The demuxer's end (or an error it cannot read past):
                // whatever the decoder still holds comes out now.
                avcodec_send_packet(decoder_.get(), nullptr);
                draining_ = true;
                continue;
            }
            if (packet_->stream_index != streamIndex_) {
                av_packet_unref(packet_.get());
                continue;
            }
            havePacket_ = true;
            if (counting_) continueTimes(*packet_);
            if (counting_ && rankByTime_ && !(packet_->flags & AV_PKT_FLAG_DISCARD)) {
                // A packet without a time has no rank: from here on the
                // decoder's order numbers the frames.
                if (packet_->pts == AV_NOPTS_VALUE) {
                    rankByTime_ = false;
                } else {
                    const auto at = std::lower_bound(packetTimes_.begin(), packetTimes_.end(), packet_->pts);
                    if (at == packetTimes_.end() || *at != packet_->pts) packetTimes_.insert(at, packet_->pts);
                }
            }
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        if (sent == AVERROR(EAGAIN)) continue;  // take frames out first
        av_packet_unref(packet_.get());
        havePacket_ = false;
    }
    return true;
}

void LibavSource::continueTimes(AVPacket& packet) {
    std::int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (dts == AV_NOPTS_VALUE) return;
    dts += timeOffset_;
    if (lastDts_ != kNoTime && (format_->iformat->flags & AVFMT_TS_DISCONT)) {
        const AVRational tb = stream_->time_base;
        const std::int64_t jump = av_rescale_q(kTimeJumpSeconds, AVRational{1, 1}, tb);
        if (dts < lastDts_ || dts > lastDts_ + jump) {
            // Continue one frame after the last packet.
            std::int64_t step = packet.duration;
            if (step <= 0 && stream_->avg_frame_rate.num > 0)
                step = av_rescale_q(1, av_inv_q(stream_->avg_frame_rate), tb);
            if (step <= 0) step = 1;
            timeOffset_ += lastDts_ + step - dts;
            dts = lastDts_ + step;
            timesJumped_ = true;
        }
    }
    lastDts_ = dts;
    if (timeOffset_ != 0) {
        if (packet.pts != AV_NOPTS_VALUE) packet.pts += timeOffset_;
        if (packet.dts != AV_NOPTS_VALUE) packet.dts += timeOffset_;
    }
}

void LibavSource::finishStream() {
    ended_ = true;
    if (!backward_.empty()) dropBackward();
    if (!counting_ || given_ || index_->complete || nextIndex_ != static_cast<long long>(index_->entries.size()))
        return;
    index_->complete = true;
    // Times in decoding order still name one frame each.
    index_->seekableByTime = !timesJumped_ && (!timesUnusable_ || decodeOrder_);
    index_->timesUsable = !timesUnusable_;
    notes_.timesUnusable = timesUnusable_ && !decodeOrder_;
    notes_.timesInDecodeOrder = decodeOrder_;
    buildLookup(*index_);
    if (timesUnusable_) return;
    // Did the stream end where its container says it does?
    const AVStream& st = *stream_;
    if (index_->entries.empty() || index_->entries.front().pts == kNoTime || lastEnd_ == kNoTime) return;
    const double tb = r2d(st.time_base);
    const std::int64_t first = index_->entries.front().pts;
    double expected = -1.0;
    if (st.duration != AV_NOPTS_VALUE && st.duration > 0) {
        const std::int64_t start = st.start_time != AV_NOPTS_VALUE ? st.start_time : first;
        expected = double(start + st.duration - first) * tb;
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        const double start = format_->start_time != AV_NOPTS_VALUE ? double(format_->start_time) / AV_TIME_BASE
                                                                  : double(first) * tb;
        expected = start + double(format_->duration) / AV_TIME_BASE - double(first) * tb;
    }
    if (expected <= 0.0) return;
    notes_.lastFrameEnd = double(lastEnd_ - first) * tb;
    notes_.expectedEnd = expected;
    // After a jump the container's end (in the file's own times, of one part
    // or a guess from the bit rate) says nothing about the joined stream's.
    if (timesJumped_) return;
    notes_.endedEarly =
        expected - notes_.lastFrameEnd > std::max(kEarlyEndSeconds, kEarlyEndFraction * expected);
}

FramePtr LibavSource::next() {
    for (;;) {
        if (events_.empty() && !pull()) {
            ++position_;
            return nullptr;
        }
        Event& e = events_.front();
        if (e.index < position_) {
            events_.pop_front();
            continue;
        }
        if (e.index > position_) {
            // Frame position_ did not decode: its number passes.
            ++position_;
            return nullptr;
        }
        FramePtr frame = std::move(e.frame);
        events_.pop_front();
        ++position_;
        return frame;
    }
}

void LibavSource::restart() {
    close();
    if (!openDemuxer().empty()) throw std::runtime_error("the video could not be opened again: " + path_);
    counting_ = true;
    synced_ = true;
    nextIndex_ = 0;
    anyDecoded_ = false;
    packetTimes_.clear();
    rankByTime_ = !decodeOrder_;
    firstTime_ = kNoTime;
    lastTime_ = kNoTime;
    timesUnusable_ = decodeOrder_;
    timeOffset_ = 0;
    lastDts_ = kNoTime;
    backward_.clear();
}

bool LibavSource::seekToKey(long long key, long long target) {
    const FrameIndex::Entry& e = known().entries[key];
    std::int64_t ts = e.pts;
    if (e.dts != kNoTime) ts = std::min(ts, e.dts);
    events_.clear();
    backward_.clear();
    scanned_.clear();
    if (av_seek_frame(format_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(decoder_.get());
    if (havePacket_) av_packet_unref(packet_.get());
    havePacket_ = draining_ = ended_ = false;
    drainErrors_ = 0;
    counting_ = false;
    synced_ = false;
    landedLate_ = false;
    position_ = target;
    // Decode up to the first key frame: a landing after the target is
    // retried from a key frame further back.
    while (!synced_ && !landedLate_) {
        if (!pull()) break;
    }
    return synced_;
}

void LibavSource::seek(long long position) {
    if (position < 0) position = 0;
    grabbed_.reset();
    if (position == position_) return;
    if (position > position_ && position - position_ <= kForwardReadLimit) {
        position_ = position;  // read through: next() skips what comes before
        return;
    }
    const FrameIndex& index = known();
    const long long recorded = static_cast<long long>(index.entries.size());
    if (position >= recorded && !index.complete) {
        // Not read that far yet: only reading on finds the frame's number.
        if (position < position_) restart();
        position_ = position;
        return;
    }
    if (position >= recorded) {
        // Beyond the end.
        position_ = position;
        return;
    }
    if (lookup_.empty()) buildLookup(index);
    const auto& entries = index.entries;
    const std::int64_t targetPts = entries[position].pts;
    int attempts = 0;
    const bool timesRise = index.timesUsable && !timesUnusable_;
    if (index.seekableByTime && (timesRise || decodeOrder_) && !timesJumped_ && frameAt(targetPts) >= 0) {
        for (long long k = position; k >= 0 && attempts < kSeekAttempts; --k) {
            const FrameIndex::Entry& e = entries[k];
            if (!e.key || !e.decoded || e.pts == kNoTime || e.pts > targetPts || frameAt(e.pts) < 0)
                continue;
            ++attempts;
            if (seekToKey(k, position)) return;
        }
    }
    // No usable key frame before it: from the top, counting.
    restart();
    position_ = position;
}

}  // namespace

std::unique_ptr<FrameSource> openLibavSource(const std::string& path, const ReaderOptions& options,
                                             std::string& problem) {
    // FFmpeg's own console messages (damaged slices, odd pixel formats) stay
    // off the tool's error output: the stages report what matters once.
    // OPENCV_FFMPEG_LOGLEVEL, the variable OpenCV's reader knew, sets FFmpeg's
    // level instead (24 shows its warnings).
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        const char* level = std::getenv(kLogLevelVariable);
        av_log_set_level(level != nullptr ? std::atoi(level) : AV_LOG_QUIET);
    });
    auto source = std::make_unique<LibavSource>(path, options);
    problem = source->open();
    if (!problem.empty()) return nullptr;
    return source;
}

}  // namespace video
