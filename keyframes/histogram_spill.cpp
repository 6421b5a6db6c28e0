#include "keyframes/histogram_spill.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

constexpr off_t kEntryBytes = sizeof(KeyframeHsv);

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

HistogramSpill::HistogramSpill() {
    std::string pattern = tempFolder() + "/shotscene-keyframes-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        error_ = "cannot create a temporary file in \"" + tempFolder() + "\": " + std::strerror(errno);
        return;
    }
    // Unnamed from now on: the space is given back however the process ends.
    unlink(pattern.c_str());
}

HistogramSpill::~HistogramSpill() {
    if (fd_ >= 0) close(fd_);
}

void HistogramSpill::store(long long index, const cv::Mat& bgr) {
    if (fd_ < 0 || index < 0) return;
    const KeyframeHsv entry = describeKeyframe(bgr);
    const char* bytes = reinterpret_cast<const char*>(entry.data());
    off_t offset = static_cast<off_t>(index) * kEntryBytes;
    std::size_t left = sizeof entry;
    while (left > 0) {
        const ssize_t n = pwrite(fd_, bytes, left, offset);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // Disk full or the like: the lookups must not trust the file.
            error_ = std::string("cannot write the keyframe spill file: ") + std::strerror(errno);
            return;
        }
        bytes += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::vector<KeyframeHsv> HistogramSpill::lookup(const std::vector<long long>& positions) const {
    std::vector<KeyframeHsv> entries(positions.size(), KeyframeHsv{});
    if (fd_ < 0) return entries;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] < 0) continue;
        char* bytes = reinterpret_cast<char*>(entries[i].data());
        // Holes (frames never stored) read back as zeros; past the end
        // nothing is read and the entry stays zero.
        off_t offset = static_cast<off_t>(positions[i]) * kEntryBytes;
        std::size_t left = sizeof(KeyframeHsv);
        while (left > 0) {
            const ssize_t n = pread(fd_, bytes, left, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += n;
            offset += n;
            left -= static_cast<std::size_t>(n);
        }
        if (left > 0) entries[i] = KeyframeHsv{};
    }
    return entries;
}

}  // namespace keyframes
