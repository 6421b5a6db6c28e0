#pragma once
#include <pybind11/pybind11.h>

#include "shotscene/shotscene.hpp"

namespace shotscene::python {

// The per-frame statistics as a NumPy structured array, one row per frame,
// the fields named and ordered as the columns of the statistics file: times
// in seconds, and NaN, 0 (frames) or "" where the file's field is empty.
pybind11::object statisticsArray(const libshotscene::Analysis& analysis);

}  // namespace shotscene::python
