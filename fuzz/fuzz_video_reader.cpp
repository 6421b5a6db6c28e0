// libFuzzer target for the video reader, the tool's untrusted input: any
// byte string is opened as a video file and read as the stages read it (in
// order, then by position with the index the first pass recorded), and what
// the reader returns is checked against what it promises.
// Built and run by scripts/fuzz.sh, not by the project's CMake build.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "video/frame_source.hpp"

namespace {

// Enough frames to pass a few key frames of a small clip; more only slow
// the search.
constexpr int kMostFrames = 48;

void require(bool condition) {
    if (!condition) std::abort();
}

// The input as a file, the one form the reader opens: one per process, in
// the temporary folder, written over for each input.
class InputFile {
public:
    InputFile() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_video_reader." +
                std::to_string(::getpid());
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& write(const std::uint8_t* data, std::size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        require(file != nullptr);
        require(size == 0 || std::fwrite(data, 1, size, file) == size);
        require(std::fclose(file) == 0);
        return path_;
    }

private:
    std::string path_;
};

// A decoder of one thread: starting a decoder's threads would cost more than
// decoding a few frames.
video::ReaderOptions oneThread() {
    video::ReaderOptions options;
    options.decoderThreads = 1;
    return options;
}

// A delivered frame is 8-bit BGR at the size the reader reports.
void checkFrame(const cv::Mat& frame, const video::VideoInfo& info) {
    if (frame.type() == CV_8UC3 && frame.cols == static_cast<int>(info.width) &&
        frame.rows == static_cast<int>(info.height))
        return;
    std::fprintf(stderr, "frame of type %d, %dx%d; the reader reports %gx%g\n", frame.type(), frame.cols,
                 frame.rows, info.width, info.height);
    std::abort();
}

// Reads in order as the pass does; returns the frames delivered.
int readInOrder(video::FrameSource& source) {
    const video::VideoInfo info = source.info();
    cv::Mat frame;
    int delivered = 0;
    for (int i = 0; i < kMostFrames && !(source.knowsEnd() && source.ended()); ++i) {
        require(source.position() == i);
        if (source.read(frame)) {
            checkFrame(frame, info);
            ++delivered;
        } else {
            require(frame.empty());
        }
    }
    (void)source.notes();
    (void)source.frameTime(source.position());
    return delivered;
}

// Fetches frames by position, as the end frames and stills are fetched,
// with the index of the first reader.
void readByPosition(const std::string& path, const video::FrameSource& first, int frames) {
    video::ReaderOptions options = oneThread();
    options.frameIndex = first.frameIndex();
    std::unique_ptr<video::FrameSource> again = video::openVideo(path, options);
    if (!again) return;
    const video::VideoInfo info = again->info();
    cv::Mat frame;
    for (const long long at : {static_cast<long long>(frames) - 1, 0LL, static_cast<long long>(frames) / 2}) {
        if (at < 0) continue;
        again->seek(at);
        require(again->position() == at);
        if (again->read(frame)) checkFrame(frame, info);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    const std::string& path = input.write(data, size);
    std::string problem;
    std::unique_ptr<video::FrameSource> source = video::openVideo(path, oneThread(), problem);
    if (!source) {
        require(!problem.empty());
        return 0;
    }
    const int frames = readInOrder(*source);
    readByPosition(path, *source, frames);
    return 0;
}
