// Mutations drawn from the target's dictionary, for the targets' own mutators:
// libFuzzer's own use of the dictionary is one mutation in a dozen, at any place
// of the input, and it never reads a number in text as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace fuzz {

// Reads the entries of the dictionary that a -dict= flag names, if one does.
// Every target that links these mutations calls it as it starts: the
// LLVMFuzzerInitialize defined with them passes it libFuzzer's arguments.
void ReadDictionary(int argc, char** argv);

// Overwrites data[0, size) at a random place with a random dictionary entry
// (cut at the end); false, with data unchanged, when there is no entry or no data.
bool PlaceEntry(std::uint8_t* data, std::size_t size, std::minstd_rand& random);

// Replaces a random run of decimal digits in data with one of the dictionary's
// numbers (its entries made of digits alone). Returns the new size; 0, with data
// unchanged, when the data holds no digits, the dictionary no number, or the
// result would pass max_size.
std::size_t ReplaceNumber(std::uint8_t* data, std::size_t size, std::size_t max_size, std::minstd_rand& random);

}  // namespace fuzz

// libFuzzer's own mutation, for a target's mutator to fall back on.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);
