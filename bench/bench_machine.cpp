/*
 * Brings up the machine in a fixed order: the data directory is set before the font is loaded,
 * since the font is opened by its bare name.
 */
#include "bench/bench_machine.h"

#include "gfx/image_list.h"
#include "gfx/pages.h"
#include "intro/chunk_renderer.h"
#include "platform/dos_file.h"
#include "platform/machine.h"

namespace bench {

std::string DataDirectory() { return std::string(ZG_SOURCE_DIR) + "/data"; }

bool StartIntroMachine(std::string& error) {
  platform::PowerOn();
  platform::SetCurrentDirectory(DataDirectory());
  gfx::InitGraphics();
  intro::GlyphSlots& glyphs = intro::GlyphTable();
  const std::int16_t result = gfx::LoadImageList("fnt.gfx", glyphs.data(), glyphs.size());
  // A load that returns 0 but leaves another number of images is refused too.
  if (result != 0 || gfx::ImageCount() != intro::kGlyphCount) {
    error = "cannot load " + DataDirectory() + "/fnt.gfx (result " + std::to_string(result) + ")";
    return false;
  }
  gfx::InitPages(2);
  gfx::SetActivePage(1);
  return true;
}

}  // namespace bench
