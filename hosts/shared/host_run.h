// The one way a host runs the program: installed, the machine powered on, the
// program run, the host uninstalled however the program ends.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace hosts {

// What a main hands the host it runs, the same for every host: the program's entry,
// and the folder that becomes the DOS current directory, where the program opens its
// files by their plain names (chosen by the main, see data_directory.h). Each host's
// Run function takes it first, then what is the host's own.
struct ProgramRun {
  int (*program)() = nullptr;
  std::string dos_directory;
};

// Installs host as the machine's host, powers the machine on with machine, makes
// run's folder the DOS current directory and runs its program; returns its exit
// code. The host is uninstalled on the way out, also when the program's run ends
// in an exception, so the platform never calls a host that is gone. Called by each
// host's Run function, once per run; the host outlives the call.
int RunOnHost(platform::Host& host, const ProgramRun& run, const platform::MachineConfig& machine = {});

}  // namespace hosts
