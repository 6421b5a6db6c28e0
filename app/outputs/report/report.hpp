#pragma once
#include <set>
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"
#include "app/outputs/report/thumbnails.hpp"

namespace shotscene {

// The 0-based positions of the frames the report shows: every shot's first,
// middle and last frame.
std::set<long long> reportFramePositions(const shots::ShotRun& run);

// The address of the video for a page at `reportPath` (where it will end
// up): relative, percent-escaped; absolute (file://) when no relative path
// leads there.
std::string videoAddress(const std::string& videoPath, const std::string& reportPath);

// Writes the report for an editor, one self-contained HTML page: a summary
// of the video; the shots grouped by scene (section class "scene"), each
// (figure class "shot", id "shot-N") by its first, middle and last frames,
// played from the source video in the page on a click, with its timecodes
// (copied on a click); then the similarity plot with the boundaries marked,
// and the table of every decision, collapsed and filterable. Returns ""
// once the file is in place, otherwise a message naming it and the cause.
std::string writeReport(const std::string& path, const StageResults& analysis, const ReportMedia& media);
// The same with the media of `analysis` (none: no thumbnails, no video link).
std::string writeReportOf(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::Report> = writeReportOf;

}  // namespace shotscene
