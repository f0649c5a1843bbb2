// zeltogram-capture: the intro on the headless host.
#include "intro/program.h"
#include "hosts/headless/headless_host.h"

int main(int argc, char** argv) { return hosts::headless::RunCapture(argc, argv, &intro::ProgramEntry); }
