/*
 * Turns ten message characters into one heap image: each becomes a glyph number, the number picks
 * a slot of the shared font table, and that glyph fills a 32-pixel cell of page 2, which is then
 * copied out. Page 2 keeps the chunk, so CaptureCanvas can copy it again without drawing. Both
 * entry points leave page 1 active.
 */
#include "intro/chunk_renderer.h"

#include <cstring>

#include "gfx/pages.h"
#include "platform/data_segment.h"
#include "platform/heap.h"

namespace intro {
namespace {

struct RendererState {
  GlyphSlots GlyphTable;
};
RendererState state;
platform::ModuleData<RendererState> data(state);

constexpr int kGlyphSize = 32;
constexpr std::uint16_t kSpaceGlyph = 40;

// A glyph cell the font did not fill: colour 0 over the cell, like the space.
void clear_cell(int k) {
  // Writes to whichever page is active, so the caller selects page 2 first.
  std::uint8_t* page = gfx::ActivePage();
  // Cell k starts at column 32 * k: the last, k = 9, covers columns 288 to 319 and ends with the
  // row.
  for (int y = 0; y < kGlyphSize; ++y) std::memset(page + y * gfx::kScreenWidth + k * kGlyphSize, 0, kGlyphSize);
}

constexpr std::array<MessageLineText, kMessageLines> kMessage = {
    MessageLineText("          Greetings, friend! You are watching ZELT"),
    MessageLineText("OGRAM, a little intro for the VGA card and the 386"),
    MessageLineText(" in your machine. Three hundred and twenty by two "),
    MessageLineText("hundred pixels, two hundred and fifty-six colours,"),
    MessageLineText(" and all of them alive: watch the colours flow whi"),
    MessageLineText("le these letters roll past, one column at a time, "),
    MessageLineText("as fast as your machine can draw them. No timer an"),
    MessageLineText("d no waiting, just pure speed. The code, the font "),
    MessageLineText("and the picture were all made by hand for this int"),
    MessageLineText("ro, pixel by pixel. Hello to every coder, musician"),
    MessageLineText(", swapper and graphics artist who keeps the scene "),
    MessageLineText("alive: see you all at the next party! This intro w"),
    MessageLineText("as released on the 25th of October 1993. Press any"),
    MessageLineText(" key to leave, or stay a while: the message comes "),
    MessageLineText("round again and again, like the colours of the sky"),
    MessageLineText(" above. Thanks for watching, and remember: keep on"),
    MessageLineText(" coding, keep on dreaming! ZELTOGRAM: your look at"),
    MessageLineText(" the future!                                      "),
};

}  // namespace

const std::array<MessageLineText, kMessageLines>& MessageTable() { return kMessage; }

GlyphSlots& GlyphTable() { return state.GlyphTable; }

void GlyphIndex(std::uint8_t c, std::uint16_t& glyph) {
  if (c >= 'A' && c <= 'Z') {
    glyph = c - 65;
  } else if (c >= 'a' && c <= 'z') {
    glyph = c - 97;
  } else if (c >= '1' && c <= '9') {
    // '1' is 49 and gives 26, right after the letters; '9' is 57 and gives 34. '0' comes before
    // '1' in ASCII, so it needs its own case.
    glyph = c - 23;
  } else if (c == '0') {
    glyph = 35;
  } else if (c == ' ') {
    glyph = kSpaceGlyph;
  } else if (c == '!') {
    glyph = 36;
  } else if (c == ',') {
    glyph = 37;
  } else if (c == ':') {
    glyph = 38;
  } else if (c == '-') {
    glyph = 39;
  } else {
    glyph = kSpaceGlyph;
  }
}

void RenderChunk(std::int16_t line, std::int16_t pos, gfx::ImageBlock*& image) {
  const bool have_canvas = gfx::Page(2) != nullptr;
  if (have_canvas) {
    gfx::SetActivePage(2);
    const MessageLineText& text = kMessage[line - 1];
    for (int k = 0; k < kChunkCharacters; ++k) {
      std::uint16_t g = 0;
      // Text positions count from 1: pos 41 reads characters 41 to 50, the last ten of the line.
      GlyphIndex(static_cast<std::uint8_t>(text.at(pos + k)), g);
      const gfx::ImageBlock* glyph = state.GlyphTable[g];
      if (glyph != nullptr && glyph->width == kGlyphSize && glyph->height == kGlyphSize) {
        gfx::PutImageAt(gfx::PixelOffset(static_cast<std::int16_t>(kGlyphSize * k), 0), glyph);
      } else {
        // The canvas still holds the previous chunk, so a cell left undrawn would show an old
        // letter.
        clear_cell(k);
      }
    }
  }
  // The size is 320 * 32 = 10240 pixels and 4 bytes for width and height. The pointer in image is
  // overwritten, not freed, so a block it held must be kept or released by the caller.
  image = static_cast<gfx::ImageBlock*>(platform::HeapAlloc(kChunkBytes));
  CaptureCanvas(image);
}

void CaptureCanvas(gfx::ImageBlock* image) {
  if (gfx::Page(2) == nullptr) {
    // Nothing fills the header here as GetImage does below, so it is set by hand.
    image->width = kChunkWidth;
    image->height = kChunkHeight;
    std::memset(image->pixels(), 0, kChunkWidth * kChunkHeight);
  } else {
    // Selected again because this may be called on its own, with page 1 active.
    gfx::SetActivePage(2);
    gfx::GetImage(0, 0, kChunkWidth - 1, kChunkHeight - 1, image);
  }
  gfx::SetActivePage(1);
}

}  // namespace intro
