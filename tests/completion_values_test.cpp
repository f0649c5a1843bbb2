// The words zeltogram's option table lists for a value (which the shell
// completions offer) are the ones the program takes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "hosts/shared/play_options.h"
#include "hosts/terminal/terminal_capabilities.h"

namespace {

TEST(CompletionValues, EveryTerminalPictureOfferedIsTakenAndNoneIsMissing) {
  std::string listed;
  for (const hosts::AcceptedOption& option : hosts::PlayAcceptedOptions()) {
    if (option.name == "terminal") listed = std::string(option.values);
  }
  ASSERT_FALSE(listed.empty());
  std::set<hosts::terminal::PictureChoice> choices;
  std::istringstream words(listed);
  for (std::string word; std::getline(words, word, '|');) {
    const auto choice = hosts::terminal::ParsePictureChoice(word);
    ASSERT_TRUE(choice.has_value()) << word;
    EXPECT_TRUE(choices.insert(*choice).second) << word << " names a picture twice";
  }
  // Every picture there is: auto, kitty, sixel, 24-bit, 256 and 16 colours, spaces.
  EXPECT_EQ(choices.size(), 7u) << listed;
  EXPECT_FALSE(hosts::terminal::ParsePictureChoice("bogus").has_value());
}

}  // namespace
