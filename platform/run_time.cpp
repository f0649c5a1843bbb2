#include "platform/run_time.h"

#include <string>

#include "platform/data_segment.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/text_console.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

// Thrown by Halt and RunError; caught only by RunProgram.
struct ProgramEnd {
  int exit_code;
  int error;
};

struct RunTimeState {
  ExitProc exit_hook = nullptr;
  int last_error = 0;
};
RunTimeState state;

void run_exit_hook(int& exit_code, int& error) {
  for (;;) {
    try {
      while (state.exit_hook != nullptr) {
        ExitProc proc = state.exit_hook;
        state.exit_hook = nullptr;
        proc();
      }
      return;
    } catch (const ProgramEnd& end) {
      // An exit procedure that stops the program ends the chain where it is: the
      // slot is null at that moment, so nothing after it runs.
      exit_code = end.exit_code;
      error = end.error;
    }
  }
}

}  // namespace

ExitProc ExitHook() { return state.exit_hook; }
void SetExitHook(ExitProc proc) { state.exit_hook = proc; }

void StartRunTime() {
  ZeroFillData();
  state = RunTimeState{};
  ResetHeap(Config().heap_size);
  CloseAllFiles();
  IOResult();
}

int RunProgram(void (*program)()) {
  StartRunTime();
  int exit_code = 0;
  int error = 0;
  try {
    program();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
    error = end.error;
  }
  run_exit_hook(exit_code, error);
  state.last_error = error;
  if (error != 0) {
    ConsoleWriteLine("Runtime error " + std::to_string(error) + ".");
  }
  CloseAllFiles();
  CurrentHost().ProgramEnded(exit_code);
  return exit_code;
}

void Halt(int exit_code) { throw ProgramEnd{exit_code, 0}; }
void RunError(int error) { throw ProgramEnd{error, error}; }

int LastRunError() { return state.last_error; }

}  // namespace platform
