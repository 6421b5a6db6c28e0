#pragma once
// The tool's exit statuses, named once: the command line, the run and the
// entry point all return these.
namespace shotscene {

inline constexpr int kExitDone = 0;         // every output written (or --help, --version)
inline constexpr int kExitFailed = 1;       // the run failed; no earlier result was replaced
inline constexpr int kExitUsageError = -1;  // a wrong command line (255 to the shell)
// A run ended by a signal ends as the signal would have ended it (128 + its
// number, see remove_on_interrupt.hpp).

}  // namespace shotscene
