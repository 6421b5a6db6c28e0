#pragma once

namespace shotscene {

// The report's own script: draws the zoomable detail view of the similarity
// from the page's embedded data (element "report-data"), moves the window
// over the overview, jumps to a decision from the table, and opens a
// thumbnail larger on a click. It marks the body with data-script="ok" once
// it has drawn, or with the error that stopped it.
extern const char* const kReportScript;

}  // namespace shotscene
