// zeltogram-capture: the intro on the headless host.
#include "intro/program.h"
#include "platform/headless/headless_host.h"

int main(int argc, char** argv) { return platform::headless::RunCapture(argc, argv, &intro::ProgramEntry); }
