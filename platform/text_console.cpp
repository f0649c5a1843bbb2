/*
 * Keeps a grid of characters with a cursor and passes the program's output on to the host. Written
 * text first goes through put_text, which places characters, wraps and scrolls, and then reaches
 * the host unchanged. ClearTextScreen and ResetTextConsole touch only the grid and cursor, while
 * ConsoleClear also tells the host.
 */
#include "platform/text_console.h"

#include <algorithm>

#include "platform/host.h"

namespace platform {
namespace {

struct Console {
  std::array<std::array<char, kTextColumns>, kTextRows> cells{};
  TextCursor cursor;
};
Console console;

void scroll_up() {
  std::move(console.cells.begin() + 1, console.cells.end(), console.cells.begin());
  console.cells.back().fill(' ');
}

void line_feed() {
  console.cursor.column = 0;
  // After a scroll the row returns to 24, so the next character still lands inside the grid.
  if (++console.cursor.row == kTextRows) {
    scroll_up();
    console.cursor.row = kTextRows - 1;
  }
}

void put_text(std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      line_feed();
    } else if (c == '\r') {
      console.cursor.column = 0;
    } else {
      console.cells[console.cursor.row][console.cursor.column] = c;
      // Wraps as soon as column 79 is filled, so 80 characters followed by a newline move the
      // cursor down two rows.
      if (++console.cursor.column == kTextColumns) line_feed();
    }
  }
}

}  // namespace

// Console writes go through the host from power-on, so a run-time error's report
// shows even before this start-up; binding leaves nothing more to set up here.
void BindConsole() {}

void ClearTextScreen() {
  for (auto& row : console.cells) row.fill(' ');
  console.cursor = {};
}

void ConsoleClear() {
  ClearTextScreen();
  CurrentHost().ConsoleCleared();
}

void ConsoleWrite(std::string_view text) {
  put_text(text);
  CurrentHost().ConsoleOutput(text);
}

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  ConsoleWrite(line);
}

std::string TextScreenRow(int row) {
  const auto& cells = console.cells.at(static_cast<std::size_t>(row));
  std::string text(cells.begin(), cells.end());
  // For a blank row the search gives npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TextCursor TextScreenCursor() { return console.cursor; }

void ResetTextConsole() {
  // The fresh cells hold zero characters, not blanks, so the clear below must follow.
  console = Console{};
  ClearTextScreen();
}

}  // namespace platform
