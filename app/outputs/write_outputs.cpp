/*
 * Makes the outputs that follow an analysis: keyframe stills, then the exports of the output
 * table, then video clips. writeOutputs drives the steps and goes no further once one returns a
 * message; an empty message means success, whereas an empty prefix from prefixIn means failure.
 * The order matters because the report's thumbnails, gathered by the stills' pass or by a pass of
 * their own, must be in ReportMedia before writeExports hands it to the writers. Trouble that need
 * not end the run, such as an unknown frame rate or undecodable stills, is collected as warnings
 * in OutputsWritten.
 */
#include "app/outputs/write_outputs.hpp"

#include <algorithm>
#include <memory>
#include <ostream>

#include "app/outputs/media/split_video.hpp"
#include "app/outputs/media/stills.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/report/thumbnails.hpp"
#include "app/outputs/timeline/edl.hpp"
#include "app/run/analyse_video.hpp"
#include "app/safety/child_processes.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/base_name.hpp"
#include "common/output_names.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"

namespace shotscene {
namespace {

// Stills and clips go into the private folder like every output; a folder
// of their own gets a staged folder of its own. "" when that cannot be made.
std::string prefixIn(const OutputsJob& job, const std::string& dir) {
    if (dir.empty() || job.staged == nullptr) return job.base;
    const std::string folder = job.staged->folderFor(dir);
    // The caller takes the empty prefix as a failure and fetches the message from job.staged,
    // which is not null here.
    if (folder.empty()) return "";
    // The name comes from finalBase because base points into the private folder: folder "/tmp/a"
    // and finalBase "out/film" give "/tmp/a/film".
    return folder + "/" + fileNameOf(job.finalBase);
}

// The keyframe stills, read from the video in one forward pass of their
// own, which also makes the report's thumbnails when `thumbnails` is given.
std::string saveKeyframeStills(const OutputsJob& job, const std::string& prefix, Thumbnails* thumbnails,
                               OutputsWritten& written) {
    const CliOptions& options = job.options;
    StillOptions stillOptions;
    stillOptions.set = options.imagesOfScenes ? StillSet::Scenes : StillSet::Shots;
    stillOptions.extension = options.imageFormat;
    stillOptions.width = options.imageWidth;
    const std::vector<Still> stills = plannedStills(job.results, prefix, stillOptions);
    const std::unique_ptr<video::FrameSource> source =
        video::openVideo(options.videoPath, job.results.shots.refetch);
    if (!source) return "\"" + options.videoPath + "\" " + video::kNotAVideo;
    // Stays empty when no thumbnails are wanted, so the pass then serves the stills alone.
    AlsoVisit also;
    const video::VideoInfo info = source->info();
    if (thumbnails != nullptr) {
        also.positions = reportFramePositions(job.results.shots);
        // The visitor holds info by reference and the caller's map by pointer, so both must
        // outlive the saveStills call below.
        also.visit = [thumbnails, &info](long long position, const cv::Mat& frame) {
            (*thumbnails)[position] =
                makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen, info.displayTurn);
        };
    }
    const long long fetched = framesFetchedFor(stills, also);
    job.progress.start("stills", fetched);
    std::vector<int> undecodable;
    // The message is kept until the end rather than returned at once, so that the progress is
    // finished and the warning about undecodable frames is added even after a failure.
    std::string problem = saveStills(
        *source, stills, job.results.shots, stillOptions, undecodable, [&job] { job.progress.advance(); },
        also);
    job.progress.finish();
    if (job.timings != nullptr) *job.timings << "timings: stills, frames fetched " << fetched << std::endl;
    // Adds 1 for each planned still whose frame is not listed as undecodable: stills of frames 10,
    // 20 and 30 with 20 listed add 1 + 0 + 1 = 2.
    for (const Still& s : stills)
        written.stills += std::count(undecodable.begin(), undecodable.end(), s.frame) == 0;
    if (!undecodable.empty())
        written.warnings.push_back("\"" + options.videoPath + "\": " + std::to_string(undecodable.size()) +
                                   " keyframe stills left out, their frames could not be decoded (the "
                                   "first is frame " +
                                   std::to_string(undecodable.front()) + ")");
    return problem;
}

// One video file per shot or scene, cut by ffmpeg.
std::string splitIntoClips(const OutputsJob& job, const std::string& prefix, OutputsWritten& written) {
    if (!frameRateKnown(frameRateOf(job.results.shots))) {
        written.warnings.push_back("\"" + job.options.videoPath +
                                   "\" reports no usable frame rate; the video is not split");
        // Counts as success, so writeOutputs reports no failure; the clip count stays 0 and the
        // warning tells why.
        return "";
    }
    SplitOptions splitOptions;
    splitOptions.scenes = job.options.splitScenes;
    splitOptions.streamCopy = job.options.splitCopy;
    splitOptions.children = &job.children;
    const std::vector<SplitClip> clips = plannedClips(job.results, prefix, splitOptions);
    // Needs the number of clips, and so comes after the planning, but before splitVideo reads the
    // options.
    shareThreads(job.threads, clips.size(), splitOptions);
    job.progress.start("clips", static_cast<long long>(clips.size()));
    std::string problem = splitVideo(job.results, clips, splitOptions, [&job] { job.progress.advance(); });
    job.progress.finish();
    // Clips are counted all or none: after a failure the count stays 0, even if some were cut.
    if (problem.empty()) written.clips = clips.size();
    return problem;
}

// The EDL's warning for a rate its readers lack; "" for the other outputs.
std::string lackedRateWarning(Output output, const std::string& path, const FrameRate& rate) {
    const std::string lacked = output == Output::Edl ? rateEdlReadersLack(rate) : "";
    if (lacked.empty()) return "";
    return "\"" + path + "\" counts " + lacked +
           ", a rate CMX 3600 readers lack (they count 23.976, 24, 25, 29.97, 30, "
           "47.95, 48, 50, 59.94 and 60 fps): an editor may refuse it or read it "
           "at another rate; the OpenTimelineIO timeline (--otio) keeps the rate";
}

}  // namespace

std::string writeExports(const CliOptions& options, const std::string& base, const StageResults& results,
                         const ReportMedia& media, const std::string& statsPath,
                         std::vector<std::string>* warnings) {
    // The caller's results are const, so the media pointer is set on a copy; it borrows media,
    // which must last until the writers return.
    StageResults withPictures = results;
    withPictures.media = &media;
    for (const OutputRow& row : outputRows()) {
        if (row.by != WrittenBy::Writer || !outputWanted(options, row.output)) continue;
        const std::string path = row.output == Output::Stats && !statsPath.empty()
                                     ? statsPath
                                     : outputPath(base, row.output);
        // Editor timelines count in frames of a known rate.
        if (outputName(row.output).needsFrameRate && !frameRateKnown(frameRateOf(results.shots))) {
            // Without a warnings list the timeline is left out silently; either way the loop goes
            // on to the next row.
            if (warnings != nullptr)
                warnings->push_back("\"" + results.videoPath + "\" reports no usable frame rate; \"" + path +
                                    "\" is not written");
            continue;
        }
        // An output whose writer file binds no writer (its table's test fails too).
        if (row.write == nullptr)
            return "\"" + path + "\": no writer makes the " + outputName(row.output).what;
        const std::string problem = row.write(path, withPictures);
        if (!problem.empty()) return problem;
        // Asked only after the write succeeded: the file is kept, and the warning merely goes with
        // it.
        const std::string lacked = lackedRateWarning(row.output, path, frameRateOf(results.shots));
        if (!lacked.empty() && warnings != nullptr) warnings->push_back(lacked);
    }
    return "";
}

std::string writeOutputs(const OutputsJob& job, OutputsWritten& written) {
    const CliOptions& options = job.options;
    const std::string& base = job.base;
    std::string statsPath = outputPath(base, Output::Stats);
    if (!options.statsPath.empty())
        statsPath = job.staged != nullptr ? job.staged->stage(options.statsPath) : options.statsPath;
    const bool report = outputWanted(options, Output::Report);
    ReportMedia media;
    // The address is worked out from where the report will finally lie, since the private folder
    // is only a stop on the way.
    if (report) media.videoHref = videoAddress(options.videoPath, outputPath(job.finalBase, Output::Report));
    std::string problem;
    if (options.saveImages) {
        const std::string prefix = prefixIn(job, options.imagesDir);
        problem = prefix.empty()
                      ? job.staged->error()
                      : saveKeyframeStills(job, prefix, report ? &media.thumbnails : nullptr, written);
    } else if (report) {
        // A video that cannot be opened gives an empty map here, not a problem, so the report is
        // still written, without thumbnails.
        media.thumbnails = reportThumbnails(options.videoPath, job.results.shots, &job.progress);
    }
    if (problem.empty())
        problem = writeExports(options, base, job.results, media, statsPath, &written.warnings);
    // Clips come last, so a failed still or export means no cutting is started.
    if (problem.empty() && options.splitVideo) {
        const std::string prefix = prefixIn(job, options.splitDir);
        problem = prefix.empty() ? job.staged->error() : splitIntoClips(job, prefix, written);
    }
    return problem;
}

}  // namespace shotscene
