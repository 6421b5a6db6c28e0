#include "video/readers.hpp"

namespace video {

std::unique_ptr<FrameSource> openVideo(const std::string& path, const ReaderOptions& options,
                                       std::string& problem) {
    // The first reader's problem is the one told: it is the reader of
    // every file the others do not claim.
    std::string first;
    for (const Reader& reader : kReaders) {
        std::string why;
        if (std::unique_ptr<FrameSource> source = reader.open(path, options, why)) return source;
        if (first.empty()) first = why;
    }
    problem = first;
    return nullptr;
}

std::unique_ptr<FrameSource> openVideo(const std::string& path, const ReaderOptions& options) {
    std::string problem;
    return openVideo(path, options, problem);
}

std::string readerNames() {
    std::string names;
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
        if (i > 0) names += i + 1 == kReaders.size() ? " or " : ", ";
        names += kReaders[i].name;
    }
    return names;
}

}  // namespace video
