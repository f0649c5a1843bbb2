#include "intro/scroll_loop.h"

#include "gfx/palette.h"
#include "intro/chunk_renderer.h"
#include "keyboard/keyboard.h"
#include "platform/data_segment.h"
#include "platform/frame_clock.h"
#include "platform/heap.h"

namespace intro {
namespace {

struct ScrollState {
  gfx::ImageBlock* CurrentChunk;
  gfx::ImageBlock* NextChunk;
  std::int16_t ScrollX;
  std::int16_t NextX;
  std::int16_t MessageLine;
  std::int16_t MessagePos;
  bool FirstChunkPending;
};
ScrollState s;
platform::ModuleData<ScrollState> data(s);

constexpr std::int16_t kLineDone = 50;

// One frame, straight into the frame buffer: the current chunk, the next one once
// the current has begun to leave, the palette run turned and loaded.
void draw_frame() {
  gfx::PutImage(s.ScrollX, kBandTop, s.CurrentChunk, false);
  if (s.ScrollX < 0) {
    s.NextX = static_cast<std::int16_t>(s.ScrollX + kChunkWidth);
    gfx::PutImage(s.NextX, kBandTop, s.NextChunk, false);
  }
  gfx::RotatePalette(gfx::CurrentPalette(), kCycleFirst, kCycleCount, true);
  gfx::SetPalette(gfx::CurrentPalette());
  platform::FrameDrawn();
}

// One chunk: render what is needed, run its frames, then hand over to the next.
void run_chunk() {
  if (s.FirstChunkPending) {
    RenderChunk(s.MessageLine, s.MessagePos, s.CurrentChunk);
    s.MessagePos += kChunkCharacters;
    s.FirstChunkPending = false;
  }
  RenderChunk(s.MessageLine, s.MessagePos, s.NextChunk);
  s.MessagePos += kChunkCharacters;

  while (RunScrollFrame()) {}

  // The chunk change. Both chunks go back to the heap in one step and the new
  // current chunk lands where the old one was; the canvas still holds the next
  // chunk, so the copy shows the same pixels at the same column next frame.
  s.ScrollX = s.NextX;
  platform::ReleaseHeapTo(s.CurrentChunk);
  s.CurrentChunk = static_cast<gfx::ImageBlock*>(platform::HeapAlloc(kChunkBytes));
  CaptureCanvas(s.CurrentChunk);
}

}  // namespace

bool RunScrollFrame() {
  if (!keyboard::AnyKeyDown()) draw_frame();
  --s.ScrollX;
  return s.ScrollX > kLastX && !keyboard::AnyKeyDown();
}

void SetChunkPair(gfx::ImageBlock* current, gfx::ImageBlock* next, std::int16_t scroll_x) {
  s.CurrentChunk = current;
  s.NextChunk = next;
  s.ScrollX = scroll_x;
}

void RunScrollLoop() {
  platform::FramesBegin();
  for (;;) {
    s.ScrollX = kPassStartX;
    s.MessagePos = 1;
    if (!keyboard::AnyKeyDown()) {
      s.MessageLine = 1;
      for (;;) {
        run_chunk();
        if (!keyboard::AnyKeyDown() && s.MessagePos < kLineDone) continue;
        s.MessagePos = 1;
        if (s.MessageLine == kMessageLines) break;
        ++s.MessageLine;
      }
    }
    if (keyboard::AnyKeyDown()) return;
  }
}

gfx::ImageBlock* CurrentChunk() { return s.CurrentChunk; }
std::int16_t ScrollX() { return s.ScrollX; }
std::int16_t MessageLine() { return s.MessageLine; }
void SetFirstChunkPending(bool pending) { s.FirstChunkPending = pending; }

}  // namespace intro
