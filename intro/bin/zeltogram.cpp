// zeltogram: the intro on the best host this machine offers.
#include "intro/program.h"
#include "platform/headless/headless_host.h"

int main() {
  const char* const no_arguments[] = {"zeltogram"};
  return platform::headless::RunCapture(1, no_arguments, &intro::ProgramEntry);
}
