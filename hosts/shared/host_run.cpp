#include "hosts/shared/host_run.h"

#include "platform/dos_file.h"

namespace hosts {
namespace {

class Installed {
 public:
  explicit Installed(platform::Host& host) { platform::SetHost(&host); }
  ~Installed() { platform::SetHost(nullptr); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace

int RunOnHost(platform::Host& host, int (*program)(), const platform::MachineConfig& machine,
              const std::string& dos_directory) {
  const Installed installed(host);
  platform::PowerOn(machine);
  platform::SetCurrentDirectory(dos_directory);
  return program();
}

}  // namespace hosts
