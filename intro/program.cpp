/*
 * Start-up, main body and shutdown pass nothing to each other; they meet in module state such as
 * the active page, CurrentPalette and the current chunk, so they work only in this order.
 */
#include "intro/program.h"

#include "gfx/image_list.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "intro/chunk_renderer.h"
#include "intro/scroll_loop.h"
#include "keyboard/keyboard.h"
#include "pcx/pcx_loader.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/run_time.h"
#include "platform/text_console.h"
#include "support/exit_chain.h"

namespace intro {
namespace {

// Each start-up runs once and to its end before the next; the run time's own
// start-up has run before the program is entered.
void start_modules() {
  // InitKeyboard registers RestoreKeyboard in the exit chain, so the chain has to be set up first.
  support::InitExitChain();
  gfx::InitGraphics();
  keyboard::InitKeyboard();
  platform::BindConsole();
}

void main_body() {
  keyboard::InstallKeyboard();
  gfx::LoadImageList(kFontFile.view(), GlyphTable().data(), GlyphTable().size());
  gfx::InitPages(2);
  // LoadPcx decodes into the active page and fills only CurrentPalette, so the page is chosen
  // before it and SetPalette follows.
  gfx::SetActivePage(1);
  pcx::LoadPcx(kPictureFile.view());
  gfx::SetPalette(gfx::CurrentPalette());
  SetFirstChunkPending(true);
  RunScrollLoop();
}

void shutdown() {
  // Null if a key ended the loop before a chunk was made.
  if (CurrentChunk() != nullptr) platform::ReleaseHeapTo(CurrentChunk());
  keyboard::RestoreKeyboard();
  gfx::RestoreTextMode();
  platform::ConsoleClear();
  platform::ConsoleWriteLine(kClosingLine1.view());
  platform::IOCheck();
  platform::ConsoleWriteLine(kClosingLine2.view());
  platform::IOCheck();
}

}  // namespace

void Program() {
  start_modules();
  main_body();
  shutdown();
}

int ProgramEntry() { return platform::RunProgram(&Program); }

}  // namespace intro
