// The headless host: the program with no window and no pacing, as fast as the
// machine draws, for tests, scripts and capture (zeltogram-capture).
#pragma once

namespace hosts::headless {

// Parses the host's own options, creates every output, runs the program with an
// empty command line on a fresh machine, writes what was asked for, and returns the
// program's exit code, unless the host failed: 64 for a command line it cannot
// parse, 73 for an output it cannot create (the program does not run), 74 when
// writing an output failed. Called by main.
int RunCapture(int argc, const char* const* argv, int (*program)());

}  // namespace hosts::headless
