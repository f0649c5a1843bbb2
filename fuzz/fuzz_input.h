// The fuzz targets' way in: each input becomes a file of the DOS current
// directory, which the loader then opens by name, as the intro opens its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Writes the input as `name` in a temporary directory (made on the first call and
// removed at process exit), powers the machine on with a heap of heap_size bytes
// and makes that directory current. Called once per input, before RunProgram.
void PrepareInput(const std::string& name, const std::uint8_t* data, std::size_t size, std::uint32_t heap_size);

// Ends the process with a report on standard error: libFuzzer counts it as a
// crash and keeps the input. For broken invariants that no sanitizer sees.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
