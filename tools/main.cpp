// zeltogram-assets OUTDIR: draws the intro's font and picture and writes them
// as OUTDIR/fnt.gfx and OUTDIR/zelto1.gfx.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "tools/font.h"
#include "tools/image_list_writer.h"
#include "tools/palette.h"
#include "tools/pcx_writer.h"
#include "tools/picture.h"

namespace {

// A failed open puts the stream in a failed state, so the write does nothing and the single check
// below reports it.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check has to come after it to catch a late
  // write error.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zeltogram-assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeltogram-assets OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Exceptions from the palette checks or the PCX encoder end up as exit code 1.
  try {
    // The picture is drawn only after the font is written, so a failure there leaves fnt.gfx in
    // place.
    const bool ok = write_file(dir + "/fnt.gfx", assets::EncodeImageList(assets::RenderFont())) &&
                    write_file(dir + "/zelto1.gfx",
                              assets::EncodePcx(assets::RenderPicture(), assets::ZeltogramPalette()));
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zeltogram-assets: %s\n", e.what());
    return 1;
  }
}
