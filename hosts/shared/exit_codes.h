// The exit codes the executables give of their own, beside the program's (0, or the
// number of the run-time error that ended it). No run-time error has these numbers.
// --help and the manual pages list the same ones under their exit codes.
#pragma once

namespace hosts {

// sysexits.h's EX_USAGE: the command line cannot be parsed; the program does not run.
inline constexpr int kUsageExitCode = 64;
// sysexits.h's EX_UNAVAILABLE: the host asked for cannot be shown here (zeltogram);
// the video module or FFmpeg's libraries cannot be loaded (zeltogram-capture --video).
inline constexpr int kUnavailableExitCode = 69;
// The window could not be opened, or its display went away before it was
// (zeltogram); the reason goes to standard error in one line.
inline constexpr int kNoWindowExitCode = 1;
// sysexits.h's EX_CANTCREAT: an output cannot be created; the program does not run
// (zeltogram-capture).
inline constexpr int kCannotCreateExitCode = 73;
// sysexits.h's EX_IOERR: writing an output failed during or after the run
// (zeltogram-capture).
inline constexpr int kWriteFailedExitCode = 74;

}  // namespace hosts
