/*
 * Keeps the pointer to the host in use and gives Host its default behaviour: console text goes to
 * standard output, and the other events need no answer.
 */
#include "platform/host.h"

#include <unistd.h>

#include <cstdio>

#include "platform/dos_file.h"
#include "platform/run_time.h"

namespace platform {
namespace {

Host plain_host;
Host* current = &plain_host;

}  // namespace

void Host::VideoModeChanged(std::uint8_t) {}
void Host::FramePoint(std::uint32_t) {}

void Host::ConsoleOutput(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    SetIOError(kWriteError);
  }
}

void Host::ConsoleCleared() {
  // Output sent to a file or pipe gets no escape codes.
  if (::isatty(STDOUT_FILENO) != 0) ConsoleOutput("\x1b[2J\x1b[H");
}

void Host::ProgramEnded(int) {}

Host& CurrentHost() { return *current; }
// Null restores plain_host, so CurrentHost always has an object to return.
void SetHost(Host* host) { current = host != nullptr ? host : &plain_host; }

}  // namespace platform
