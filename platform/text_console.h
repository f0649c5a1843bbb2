// The text console: the 80 x 25 text screen with its cursor, and the program's
// writes to standard output, which the host shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

struct TextCursor {
  int row = 0;
  int column = 0;
};

// Binds the program's standard input and output to the console layer. Called by
// the text console's start-up.
void BindConsole();

// Clears the text screen and homes the cursor; on the host's terminal, an ANSI
// clear and home when standard output is a terminal.
void ConsoleClear();

// Writes text and ends the line. A failed write records the write error as the
// pending I/O result; the caller checks it.
void ConsoleWriteLine(std::string_view text);
void ConsoleWrite(std::string_view text);


// The text screen as it stands: row r (0-based) with trailing blanks removed.
std::string TextScreenRow(int row);
TextCursor TextScreenCursor();

// The video BIOS clears the screen on a text-mode change (no host clear).
void ClearTextScreen();

void ResetTextConsole();

}  // namespace platform
