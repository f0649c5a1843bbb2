// The run time: program start and the three ways a program ends, with the exit hook.
//
// A program is a procedure run by RunProgram. It ends normally when the procedure
// returns, or at once through Halt (an explicit stop with an exit code) or RunError
// (a run-time error). On every end the run time empties the exit hook slot: while
// it holds a procedure, the procedure is taken out, the slot is set to null and the
// procedure is called. A run-time error's one-line report follows on standard
// output, and its number becomes the exit code. The early ends unwind the C++ stack
// with an exception of the run time's own, so tests can drive every end without
// ending the test process.
#pragma once

#include <cstdint>

namespace platform {

using ExitProc = void (*)();

// Run-time error numbers the platform raises.
inline constexpr int kReadError = 100;         // a fixed-size read got fewer bytes
inline constexpr int kWriteError = 101;        // the console could not be written
inline constexpr int kFileNotOpen = 103;       // an operation on a closed file
inline constexpr int kHeapOverflow = 203;      // no free area large enough

// The exit hook slot; null when the program starts. Read and written by the exit
// chain's start-up and by the procedures it runs.
ExitProc ExitHook();
void SetExitHook(ExitProc proc);

// Run time start-up, then the program, then the exit hook, then the report.
// Returns the exit code. Called by the hosts' main functions, and by tests.
int RunProgram(void (*program)());

// Ends the program at once with the exit code. Called by the program.
[[noreturn]] void Halt(int exit_code);

// Ends the program at once with a run-time error. Called by the platform's services
// (heap, I/O check) and by the program.
[[noreturn]] void RunError(int error);

// Run time start-up: zero-fills module data, sets up the heap, empties the exit
// hook and the pending I/O result, closes every file. Called by RunProgram and by
// PowerOn.
void StartRunTime();

}  // namespace platform
