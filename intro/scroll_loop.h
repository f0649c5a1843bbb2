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

// The loop's state, read by the shutdown and by tests.
gfx::ImageBlock* CurrentChunk();
gfx::ImageBlock* NextChunk();
std::int16_t ScrollX();
std::int16_t NextX();
std::int16_t MessageLine();
std::int16_t MessagePos();
bool FirstChunkPending();
void SetFirstChunkPending(bool pending);

}  // namespace intro
