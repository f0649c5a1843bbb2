// A machine set up as the intro has it when the scroll loop starts: graphics
// started, the font from data/fnt.gfx in GlyphTable, two pages, page 1 active.
#pragma once

#include <string>

namespace bench {

// The folder holding fnt.gfx and zelto1.gfx.
std::string DataDirectory();

// Powers the machine on afresh and brings it to the state above. Call outside the
// timed loop. False (with the reason) when the font could not be loaded.
bool StartIntroMachine(std::string& error);

}  // namespace bench
