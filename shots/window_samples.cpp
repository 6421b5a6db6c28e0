#include "shots/window_samples.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace shots {
namespace {

// The sampling steps of the two checks.
constexpr int kGridStep = 10;
constexpr int kDiagonalRowStep = 3;

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, unsigned char* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

WindowSampleSpill::WindowSampleSpill(cv::Size videoSize)
    : videoSize_(videoSize), working_(workingSize(videoSize.width, videoSize.height)) {
    points_ = samplePoints();
    recordBytes_ = 1 + points_.size();
    std::string pattern = tempFolder() + "/shotscene-windows-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ >= 0) unlink(pattern.c_str());
}

WindowSampleSpill::~WindowSampleSpill() {
    if (fd_ >= 0) close(fd_);
}

std::vector<cv::Point> WindowSampleSpill::samplePoints() const {
    std::vector<cv::Point> points;
    for (int r = 0; r < working_.height; r += kGridStep)
        for (int c = 0; c < working_.width; c += kGridStep) points.emplace_back(c, r);
    // The diagonal exactly as the slice check visits it.
    const float aspect = sliceGeometry(videoSize_.width, videoSize_.height).aspect;
    for (int r = 0; r < working_.height; r += kDiagonalRowStep) {
        const float x = static_cast<float>(r) * aspect;
        if (!(x >= 0.0f && x < static_cast<float>(working_.width))) continue;
        points.emplace_back(static_cast<int>(x), r);
    }
    return points;
}

void WindowSampleSpill::store(long long index, const cv::Mat& bgr) {
    if (fd_ < 0 || index < 0) return;
    const cv::Mat grey = toWorkingGrey(bgr, videoSize_.width);
    if (grey.size() != working_ || grey.type() != CV_8UC1) {
        usable_ = false;
        return;
    }
    std::vector<unsigned char> record(recordBytes_);
    record[0] = 1;
    for (std::size_t i = 0; i < points_.size(); ++i)
        record[1 + i] = grey.at<unsigned char>(points_[i]);
    if (!writeAll(fd_, record.data(), record.size(), static_cast<off_t>(index) * recordBytes_))
        usable_ = false;
}

void WindowSampleSpill::readWindow(int first, int count,
                                   const std::function<void(const cv::Mat& grey, int t)>& visit) {
    std::vector<unsigned char> record(recordBytes_);
    for (int t = 0; t < count; ++t) {
        const long long p = static_cast<long long>(first) + t;
        if (p < 0 || p >= frameCount_) continue;
        // A hole (a frame never stored) reads as zeros: not delivered.
        if (!readAll(fd_, record.data(), record.size(), static_cast<off_t>(p) * recordBytes_) ||
            record[0] == 0)
            continue;
        cv::Mat grey = cv::Mat::zeros(working_, CV_8UC1);
        for (std::size_t i = 0; i < points_.size(); ++i)
            grey.at<unsigned char>(points_[i]) = record[1 + i];
        visit(grey, t);
    }
}

}  // namespace shots
