#pragma once
#include <cstdio>
#include <string>

namespace shotscene {

// An output file written in full before it replaces the file of that name:
// the text goes to a temporary file in the same folder, and commit() renames
// it into place. A run that fails, or an object destroyed without commit(),
// leaves any earlier file untouched and no partial file behind.
class OutputFile {
public:
    // binary = true writes bare line feeds ("wb"); false is text mode ("w").
    OutputFile(std::string path, bool binary);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when the temporary file could not be created; error() says why.
    bool isOpen() const { return file_ != nullptr; }
    std::FILE* get() const { return file_; }
    const std::string& path() const { return path_; }

    // Flushes, closes and renames into place. False on any write, close or
    // rename failure (error() then names the file and the reason).
    bool commit();
    const std::string& error() const { return error_; }

private:
    void discard();


    std::string path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

// Writes `text` as the whole of the file at `path`, through an OutputFile.
// False when that fails; `error` then says why.
bool writeWholeFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace shotscene
