// The scroll loop: the message moves right to left through rows 25 to 56, one
// column a frame, while palette entries 167 to 222 cycle, until a key ends it.
#pragma once

#include <cstdint>

#include "gfx/image_block.h"

namespace intro {

inline constexpr std::int16_t kPassStartX = 319;
inline constexpr std::int16_t kBandTop = 25;
inline constexpr std::int16_t kLastX = -319;
inline constexpr std::uint8_t kCycleFirst = 167;
inline constexpr std::int16_t kCycleCount = 56;

// Runs passes over the message until a key held down ends it. Called once by the
// program's main body, with page 2 the newest heap block and FirstChunkPending
// set. On return CurrentChunk is null (no chunk was made) or the one live chunk.
void RunScrollLoop();

// One frame of the loop: unless a key is down, the chunks drawn, the palette run
// turned and loaded and the frame handed to the host; then ScrollX one column on.
// True while the chunk has frames left and no key is down. The loop runs every
// frame through it, and so does the frame benchmark.
bool RunScrollFrame();

// Hands the loop a chunk pair, the current one at column scroll_x: for running
// frames without the rest of the loop (benchmarks).
void SetChunkPair(gfx::ImageBlock* current, gfx::ImageBlock* next, std::int16_t scroll_x);

// The loop's state that others read: the live chunk by the shutdown, the column
// and line by tests. The rest (the next chunk and its column, the place in the
// line, the first chunk's flag) is the loop's own, kept as the program's variables.
gfx::ImageBlock* CurrentChunk();
std::int16_t ScrollX();
std::int16_t MessageLine();
// Set by the program's main body before the loop: the first chunk is still to be
// rendered.
void SetFirstChunkPending(bool pending);

}  // namespace intro
