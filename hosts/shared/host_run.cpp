/*
 * Ties the host's installation to a scope guard, then powers on, sets the directory and runs the
 * program, in that order.
 */
#include "hosts/shared/host_run.h"

#include "platform/dos_file.h"

namespace hosts {
namespace {

class Installed {
 public:
  explicit Installed(platform::Host& host) { platform::SetHost(&host); }
  ~Installed() { platform::SetHost(nullptr); }
  // A copy's destructor would clear the host while the original still stood for it.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace

int RunOnHost(platform::Host& host, const ProgramRun& run, const platform::MachineConfig& machine) {
  const Installed installed(host);
  platform::PowerOn(machine);
  platform::SetCurrentDirectory(run.dos_directory);
  return run.program();
}

}  // namespace hosts
