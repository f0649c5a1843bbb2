// The one way a host runs the program: installed, the machine powered on, the
// program run, the host uninstalled however the program ends.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace hosts {

// Installs host as the machine's host, powers the machine on with machine, makes
// dos_directory the DOS current directory and runs the program; returns its exit
// code. The host is uninstalled on the way out, also when the program's run ends
// in an exception, so the platform never calls a host that is gone. Called by each
// host's Run function, once per run; the host outlives the call.
int RunOnHost(platform::Host& host, int (*program)(), const platform::MachineConfig& machine,
              const std::string& dos_directory);

}  // namespace hosts
