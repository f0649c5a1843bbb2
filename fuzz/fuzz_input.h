// The fuzz targets' way in: each input is served from memory under a data file's
// name, which the loader then opens by name, as the intro opens its own; no input
// touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Serves the input as `name` through the DOS file layer and powers the machine
// on with a heap of heap_size bytes. Called once per input, before RunProgram;
// the input's bytes must stay as they are until the run has ended.
void PrepareInput(const std::string& name, const std::uint8_t* data, std::size_t size, std::uint32_t heap_size);

// Ends the process with a report on standard error: libFuzzer counts it as a
// crash and keeps the input. For broken invariants that no sanitizer sees.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
