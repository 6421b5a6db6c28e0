/*
 * Turns the results of the shot and scene stages into list text in memory, then puts that text
 * into output files opened beforehand. shotLists() and sceneLists() each return a StageLists;
 * ListFiles::write() finds the open file for each entry by its position in kListOutputs. A list
 * left out travels as an entry without text, so that the file already opened for it can be
 * dropped. A slot is emptied once its list has been committed or dropped.
 */
#include "app/run/list_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/subtitles.hpp"
#include "scenes/scene_list.hpp"
#include "shots/shot_list.hpp"

namespace shotscene {
namespace {

// What `write` prints to a stream, as text.
template <typename Write>
std::string printed(Write&& write) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&bytes, &size);
    if (stream == nullptr) throw std::bad_alloc();
    write(stream);
    // The buffer's address and size are only sure to be current after a flush or close, so the
    // stream is closed before they are read; the buffer is then ours to free.
    std::fclose(stream);
    const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    return std::string(bytes, size);
}

// The index of `list` in kListOutputs, the order in which files_ is filled. The scan stops at the
// last slot, so the result is a valid index.
std::size_t slotOf(Output list) {
    std::size_t slot = 0;
    while (slot + 1 < kListOutputs.size() && kListOutputs[slot] != list) ++slot;
    return slot;
}

}  // namespace

StageLists shotLists(const std::string& videoPath, const shots::ShotRun& run, const std::string& base) {
    StageLists stage;
    stage.lists.push_back(
        {Output::ShotList, printed([&](std::FILE* f) { shots::writeShotList(f, run.shots); })});
    if (frameRateUsable(run.frameRate)) {
        stage.lists.push_back({Output::ShotSubtitles, printed([&](std::FILE* f) {
                                   shots::writeShotSubtitles(f, run.shots, run.timing);
                               })});
        return stage;
    }
    // The entry is kept without text because ListFiles::write() needs it to find the file to drop.
    stage.lists.push_back({Output::ShotSubtitles, std::nullopt});
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.10g", run.video.frameRate);
    stage.warning = "\"" + videoPath + "\" reports no usable frame rate (" + rate +
                    " frames per second); \"" + outputPath(base, Output::ShotSubtitles) + "\" is not written";
    return stage;
}

StageLists sceneLists(const std::vector<scenes::Scene>& found, const FrameTiming& timing,
                      const std::string& base) {
    StageLists stage;
    stage.lists.push_back(
        {Output::SceneList, printed([&](std::FILE* f) { scenes::writeSceneList(f, found); })});
    if (timing.usable()) {
        stage.lists.push_back({Output::SceneSubtitles, printed([&](std::FILE* f) {
                                   scenes::writeSceneSubtitles(f, found, timing);
                               })});
        return stage;
    }
    stage.lists.push_back({Output::SceneSubtitles, std::nullopt});
    stage.warning = scenes::sceneSubtitlesLeftOut(outputPath(base, Output::SceneSubtitles));
    return stage;
}

ListFiles::ListFiles(const std::string& base) {
    for (std::size_t slot = 0; slot < kListOutputs.size(); ++slot) {
        // The shot list's lines end in a bare line feed.
        const bool binary = kListOutputs[slot] == Output::ShotList;
        files_[slot].emplace(outputPath(base, kListOutputs[slot]), binary);
        // Only the first problem is kept, though the remaining files are still tried.
        if (!files_[slot]->isOpen() && error_.empty()) error_ = files_[slot]->error();
    }
}

std::string ListFiles::write(const StageLists& stage) {
    for (const ListText& list : stage.lists) {
        std::optional<OutputFile>& file = files_[slotOf(list.list)];
        // An empty slot means this list was already written or dropped.
        if (!file) continue;
        if (list.text) {
            std::fwrite(list.text->data(), 1, list.text->size(), file->get());
            if (!file->commit()) return file->error();
        }
        file.reset();
    }
    return "";
}

}  // namespace shotscene
