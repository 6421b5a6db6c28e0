/*
 * Turns the per-frame statistics into a NumPy structured array. One pass over the rows builds a
 * tuple for each and finds the widest text of each text column; the column types are then made
 * from those widths and paired with the library's column names. Values, types and names are
 * matched by position, so a column must be added or moved in all three. It needs the interpreter's
 * lock.
 */
#include "python/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace shotscene::python {
namespace {

// A float column cannot hold None, so a missing value becomes NaN.
float orNaN(const std::optional<double>& value) {
    return value ? static_cast<float>(*value) : std::numeric_limits<float>::quiet_NaN();
}

std::vector<std::string> columnNames() {
    std::vector<std::string> names;
    const std::string columns = libshotscene::statisticsColumns();
    // For "a,b" this cuts at 1, then at the end, 3, and stops with `at` at 4.
    for (std::size_t at = 0; at <= columns.size();) {
        const std::size_t comma = std::min(columns.find(',', at), columns.size());
        names.push_back(columns.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

}  // namespace

py::object statisticsArray(const libshotscene::Analysis& analysis) {
    const std::vector<libshotscene::FrameStatistics> rows = analysis.frames();
    // Text fields are as wide as their longest entry (UTF-8 bytes bound the
    // characters).
    std::size_t widths[4] = {1, 1, 1, 1};
    // Widths start at 1, so a column of empty texts still gets a real width.
    std::size_t sliceWidth = 1;
    py::list tuples;
    for (const libshotscene::FrameStatistics& r : rows) {
        const std::string* texts[4] = {&r.cut, &r.cutReason, &r.gradual, &r.gradualReason};
        for (int i = 0; i < 4; ++i) widths[i] = std::max(widths[i], texts[i]->size());
        sliceWidth = std::max(sliceWidth, r.sliceLine.size());
        const double seconds = r.seconds ? *r.seconds : std::numeric_limits<double>::quiet_NaN();
        // NumPy takes a tuple as one record; a list would be read as another dimension.
        tuples.append(py::make_tuple(r.frame, seconds, orNaN(r.similarity), orNaN(r.movingAverage), r.cut,
                                     r.cutReason, r.gradual, r.gradualReason, orNaN(r.gradualScore),
                                     r.gradualFirst, r.gradualLast, orNaN(r.monotonic), r.sliceLine,
                                     orNaN(r.endSimilarity)));
    }
    auto text = [](std::size_t width) { return "U" + std::to_string(width); };
    const std::vector<std::string> types = {
        "i4", "f8", "f4", "f4", text(widths[0]), text(widths[1]), text(widths[2]),
        text(widths[3]), "f4", "i4", "i4", "f4", text(sliceWidth), "f4"};
    const std::vector<std::string> names = columnNames();
    py::list dtype;
    for (std::size_t i = 0; i < names.size() && i < types.size(); ++i)
        dtype.append(py::make_tuple(names[i], types[i]));
    return py::module_::import("numpy").attr("array")(tuples, py::arg("dtype") = dtype);
}

}  // namespace shotscene::python
