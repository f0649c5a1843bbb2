// The page host: the intro in a web browser. The frame is drawn on a 320 x 200
// canvas that the page stretches to a letterboxed 4:3 box with sharp pixels, the
// scroll is paced by the browser's animation frames, the page's key events are the
// keyboard (but for F12, which downloads the frame on screen as the two files the
// native hosts keep), and the text screen the program leaves behind is shown in the
// same box.
//
// The program's loop blocks, as it did on the PC. Built with Asyncify, the host
// hands control back to the browser at each frame point (WaitForRefresh), and the
// browser resumes the loop at the next animation frame.
#pragma once

#include "hosts/shared/host_run.h"

namespace hosts::web {

// Where the page's data files are, inside its wasm module: the page's DOS current
// directory.
inline constexpr char kPageDataDirectory[] = "/data";

// Runs the program on a fresh machine with the page's options (page_bindings.h) and
// returns its exit code. Called by the page's main function, once, with the folder
// kPageDataDirectory.
int RunPage(const ProgramRun& run);

}  // namespace hosts::web
