#pragma once

namespace shotscene {

// The report's own script: plays a shot from the video in the page's player
// on a click (and the shot N of "#play=N" on loading), copies a timecode on
// a click, filters the decision table, draws the zoomable detail view of the
// similarity from the page's embedded data (element "report-data"), moves
// the window over the overview, and jumps to a decision from the table. It marks the body with data-script="ok" once
// it has drawn, or with the error that stopped it.
extern const char* const kReportScript;

}  // namespace shotscene
