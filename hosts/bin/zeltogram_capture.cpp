// zeltogram-capture: the intro on the headless host, in the folder --dir names or,
// without it, the one the folder rule chooses (hosts/shared/data_directory.h).
#include <optional>
#include <string>

#include "intro/program.h"
#include "hosts/headless/headless_host.h"
#include "hosts/shared/data_directory.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  const std::optional<hosts::headless::CaptureOptions> options =
      hosts::headless::ReadCaptureCommandLine(argc, argv, exit_code);
  if (!options) return exit_code;
  const std::string dos_directory = options->dir ? *options->dir : hosts::DefaultDosDirectory(intro::kProgramFiles);
  return hosts::headless::RunCapture({&intro::ProgramEntry, dos_directory}, *options);
}
