// The headless host: the program with no window and no pacing, as fast as the
// machine draws, for tests, scripts and capture (zeltogram-capture).
#pragma once

#include <optional>

#include "hosts/headless/capture_options.h"
#include "hosts/shared/host_run.h"

namespace hosts::headless {

// Reads zeltogram-capture's command line: the options to run with, or nullopt with
// exit_code set when there is nothing to run: 0 after printing --help, --keymap or
// --version, 64 after one line for a command line it cannot parse or a --dir that
// is not a folder. Called by main, which then chooses the folder (--dir, or the folder rule).
std::optional<CaptureOptions> ReadCaptureCommandLine(int argc, const char* const* argv, int& exit_code);

// Creates every output, runs the program with an empty command line on a fresh
// machine, writes what was asked for, and returns the program's exit code, unless
// the host failed: 64 for a video it cannot write (its kind or size), 73 for an
// output it cannot create (the program does not run), 74 when writing an output
// failed. Called by main.
int RunCapture(const ProgramRun& run, const CaptureOptions& options);

}  // namespace hosts::headless
