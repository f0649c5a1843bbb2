// The whole screen and the whole DAC at chosen frames of a run, against a model
// that this test builds from the font file and the picture file alone: Pillow
// decodes the picture, the font's records are read here, and the band at frame F
// follows from the scroll's arithmetic (a chunk that starts at column 319 lasts
// 638 frames, one that starts at 2 lasts 321; a pass begins at 319; a key stops
// the drawing and skips the lines after it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "capture_runner.h"
#include "intro/chunk_renderer.h"
#include "intro/program.h"
#include "intro_fixture.h"
#include "platform/heap.h"
#include "platform/keyboard_controller.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "platform/vga_dac.h"
#include "platform/video_bios.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 320;
constexpr int kBandTop = 25;
constexpr int kBandRows = 32;
constexpr int kCell = 32;
constexpr int kTextLength = 900;
constexpr int kLineLength = 50;

// Page 1 and the DAC at one moment.
struct Screen {
  Bytes page;
  Bytes dac;
};

// What the model starts from: the picture and its palette in 6-bit levels as
// Pillow reads them, the font's 41 cells, and the message as one text.
struct Reference {
  Bytes picture;
  Bytes palette;
  std::vector<Bytes> glyphs;
  std::string text;
};

::testing::AssertionResult decode_picture(const fs::path& file, Reference& ref) {
  testing_support::TempDir scratch;
  const fs::path dump = scratch.path() / "picture.out";
  if (testing_support::RunPilHelper("decode", {file.string(), dump.string()}) != 0) {
    return ::testing::AssertionFailure() << "Pillow could not read " << file;
  }
  const std::string out = testing_support::ReadFile(dump);
  const std::string header = "PCX P 320 200 768\n";
  if (out.compare(0, header.size(), header) != 0 || out.size() != header.size() + 768 + 64000) {
    return ::testing::AssertionFailure() << "Pillow saw " << out.substr(0, out.find('\n'));
  }
  for (std::size_t i = 0; i < 768; ++i) ref.palette.push_back(static_cast<std::uint8_t>(out[header.size() + i]) >> 2);
  ref.picture.assign(out.begin() + static_cast<std::ptrdiff_t>(header.size() + 768), out.end());
  return ::testing::AssertionSuccess();
}

// The font file: records of a 16-bit width, a 16-bit height and the pixels.
::testing::AssertionResult read_font(const fs::path& file, Reference& ref) {
  const std::string f = testing_support::ReadFile(file);
  constexpr std::size_t kRecord = 4 + kCell * kCell;
  if (f.size() < 41 * kRecord) return ::testing::AssertionFailure() << "font of " << f.size() << " bytes";
  for (std::size_t g = 0; g < 41; ++g) {
    const auto* r = reinterpret_cast<const std::uint8_t*>(f.data() + g * kRecord);
    if (r[0] != kCell || r[1] != 0 || r[2] != kCell || r[3] != 0) return ::testing::AssertionFailure() << "cell " << g;
    ref.glyphs.emplace_back(r + 4, r + kRecord);
  }
  return ::testing::AssertionSuccess();
}

// Letters of either case, the digits 1 to 9 and 0, then ! , : - ; everything else
// shows the space cell, 40.
int glyph_of(char c) {
  static constexpr std::string_view kOrder = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!,:-";
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto at = kOrder.find(c);
  return at == std::string_view::npos ? 40 : static_cast<int>(at);
}

// The run as chunks drawn one after another. A chunk is drawn from column x0,
// one column further left each frame, down to -318 (or until a key stops it);
// the ten characters from `current` on fill its 320 columns and the ten from
// `next` follow 320 columns to its right. Characters count from 0 in the text.
struct Segment {
  std::uint32_t first;  // its first frame
  int x0;
  int frames;
  int current;
  int next;
};

class Model {
 public:
  explicit Model(const Reference& ref) : ref_(ref) {}

  // Chunks from `frame` on, the first drawn from x0 showing `current`, with the next
  // ten characters rendered from (line, pos) of the message (1-based); later chunks
  // start at column 2, each a copy of the one that came in from the right, until a
  // pass ends after line 18 and the next starts again at 319 with line 1.
  void Continue(std::uint32_t frame, int x0, int current, int line, int pos, std::uint32_t until) {
    while (frame <= until) {
      const int next = kLineLength * (line - 1) + pos - 1;
      const int frames = x0 + 319;
      segments_.push_back({frame, x0, frames, current, next});
      frame += static_cast<std::uint32_t>(frames);
      current = next;
      x0 = 2;
      pos += 10;
      if (pos > 41) {
        pos = 1;
        if (++line > 18) {
          line = 1;
          x0 = 319;
        }
      }
    }
  }

  // A run without a key: the first chunk holds characters 1 to 10 of line 1.
  void FromTheStart(std::uint32_t until) { Continue(1, 319, 0, 1, 11, until); }

  // A key held from frame point `frame` on: the chunk drawn then draws no more.
  // Returns that chunk, and the column at which drawing resumes: where its next
  // chunk was last drawn, 0 when no next chunk has been drawn yet.
  std::pair<Segment, int> StopAt(std::uint32_t frame) {
    while (segments_.size() > 1 && segments_.back().first > frame) segments_.pop_back();
    Segment& last = segments_.back();
    last.frames = static_cast<int>(frame - last.first) + 1;
    const int left = last.x0 - (last.frames - 1);
    return {last, left < 0 ? left + kWidth : segments_.size() == 1 ? 0 : 2};
  }

  // Page 1 and the DAC at frame point n: n frames drawn, so the palette run 167 to
  // 222 has turned n places up.
  Screen At(std::uint32_t n) const {
    Screen s{ref_.picture, ref_.palette};
    for (int j = 0; j < 56; ++j) {
      const int to = 167 + static_cast<int>((j + n) % 56);
      std::copy_n(&ref_.palette[static_cast<std::size_t>(167 + j) * 3], 3, &s.dac[static_cast<std::size_t>(to) * 3]);
    }
    if (n == 0) return s;
    for (int x = 0; x < kWidth; ++x) {
      const Column c = source(n, x);
      if (c.glyph < 0) continue;  // never drawn: the picture
      for (int y = 0; y < kBandRows; ++y) {
        s.page[static_cast<std::size_t>(kBandTop + y) * kWidth + x] =
            ref_.glyphs[static_cast<std::size_t>(c.glyph)][static_cast<std::size_t>(y * kCell + c.column)];
      }
    }
    return s;
  }

 private:
  struct Column {
    int glyph;
    int column;
  };

  // Screen column x at frame point n shows what the latest frame that drew it put
  // there; a frame draws its columns from max(x0 - k, 0) to 319, opaque.
  Column source(std::uint32_t n, int x) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), n,
                               [](std::uint32_t f, const Segment& s) { return f < s.first; });
    EXPECT_NE(it, segments_.begin());
    --it;
    EXPECT_LT(n, it->first + static_cast<std::uint32_t>(it->frames)) << "frame " << n << " is not modelled";
    std::uint32_t f = n;
    for (;;) {
      const int left = it->x0 - static_cast<int>(f - it->first);
      if (left <= x) {
        const int offset = x - left;
        const int character = offset < kWidth ? it->current + offset / kCell : it->next + (offset - kWidth) / kCell;
        return {glyph_of(ref_.text[static_cast<std::size_t>(character % kTextLength)]), offset % kCell};
      }
      if (it == segments_.begin()) return {-1, 0};
      --it;
      f = it->first + static_cast<std::uint32_t>(it->frames) - 1;
    }
  }

  const Reference& ref_;
  std::vector<Segment> segments_;
};

::testing::AssertionResult same_screen(const Screen& got, const Screen& want) {
  for (std::size_t i = 0; i < want.page.size(); ++i) {
    if (got.page[i] != want.page[i]) {
      return ::testing::AssertionFailure() << "pixel (" << i % kWidth << ", " << i / kWidth << ") is "
                                           << int{got.page[i]} << ", not " << int{want.page[i]};
    }
  }
  for (std::size_t i = 0; i < want.dac.size(); ++i) {
    if (got.dac[i] != want.dac[i]) {
      return ::testing::AssertionFailure() << "DAC entry " << i / 3 << " component " << i % 3 << " is "
                                           << int{got.dac[i]} << ", not " << int{want.dac[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

Screen machine_screen() {
  const std::uint8_t* page = platform::FrameBuffer();
  const auto& dac = platform::DacRegisters();
  return {Bytes(page, page + platform::kFrameBytes), Bytes(dac.begin(), dac.end())};
}

void queue(std::uint8_t byte) {
  const std::uint8_t bytes[] = {byte};
  platform::QueueKeyboardBytes(bytes);
}

struct FontCase {
  const char* what;
  bool pattern;  // the fixture's font of patterned cells, else the data folder's
};

// GoogleTest finds its printer by this name.
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.what; }  // NOLINT(readability-identifier-naming)

class Replay : public ::testing::TestWithParam<FontCase> {
 protected:
  static void SetUpTestSuite() {
    picture_ = new Reference();
    picture_ok_ = decode_picture(testing_support::kDataDir / "zelto1.gfx", *picture_);
  }
  static void TearDownTestSuite() {
    delete picture_;
    picture_ = nullptr;
  }
  void SetUp() override { FreshMachine(); }
  void TearDown() override { platform::SetDeliveryPointObserver(nullptr); }

  // A machine with the picture and the font of this case, and the reference read
  // from the very files it loads.
  void FreshMachine() {
    ASSERT_TRUE(picture_ok_);
    const std::string font = testing_support::ReadFile(testing_support::kDataDir / "fnt.gfx");
    machine_.reset();
    machine_ = std::make_unique<testing_support::IntroMachine>(
        platform::kDefaultHeapSize, true,
        GetParam().pattern ? testing_support::PatternFont() : Bytes(font.begin(), font.end()));
    ref_ = *picture_;
    ASSERT_EQ(testing_support::ReadFile(machine_->dir().path() / "zelto1.gfx"),
              testing_support::ReadFile(testing_support::kDataDir / "zelto1.gfx"));
    ASSERT_TRUE(read_font(machine_->dir().path() / "fnt.gfx", ref_));
    for (const auto& line : intro::MessageTable()) ref_.text += line.view();
    ASSERT_EQ(ref_.text.size(), static_cast<std::size_t>(kTextLength));
  }

  static Reference* picture_;
  static ::testing::AssertionResult picture_ok_;
  std::unique_ptr<testing_support::IntroMachine> machine_;
  Reference ref_;
};
Reference* Replay::picture_ = nullptr;
::testing::AssertionResult Replay::picture_ok_ = ::testing::AssertionFailure();

// Two passes and the start of a third: the first chunk coming in, filling the band
// and leaving, the first chunk changes and their frame of standing still, a frame
// mid-chunk, the end of the first pass and the wrap to the second (which begins
// with the copy of the last ten characters), its first chunk change, its end and
// the wrap to the third.
TEST_P(Replay, TwoPassesMatchTheModelFrameByFrame) {
  constexpr std::uint32_t kPass1 = 638 + 88 * 321;
  constexpr std::uint32_t kPass2 = 638 + 89 * 321;
  const std::vector<std::uint32_t> frames = {
      0,          1,          2,          320,          321,          638,
      639,        640,        641,        5000,         kPass1 - 1,   kPass1,
      kPass1 + 1, kPass1 + 2, kPass1 + 638, kPass1 + 639, kPass1 + kPass2, kPass1 + kPass2 + 1};
  std::vector<Screen> seen;
  machine_->host.on_frame = [&](std::uint32_t n) {
    if (std::find(frames.begin(), frames.end(), n) != frames.end()) seen.push_back(machine_screen());
    if (n == frames.back()) queue(0x01);
  };
  ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
  ASSERT_EQ(seen.size(), frames.size());

  Model model(ref_);
  model.FromTheStart(frames.back());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(same_screen(seen[i], model.At(frames[i]))) << "frame " << frames[i];
  }
}

// A key goes down at a frame point, or at a poll after it, and comes up a number
// of delivery points later. While it is down nothing is drawn and the colours
// stand still; then drawing resumes as the case says.
struct KeyCase {
  const char* what;
  std::uint32_t frame;
  int polls_later;  // 0: at the frame point itself
  int up_after;     // delivery points after the one that brought the key
  enum class Resume {
    kAsIfNoKey,           // the key was seen where it changes nothing
    kNextChunk,           // up at the chunk change it caused: the line goes on
    kAtLinesChunkChange,  // up at `line`'s chunk change: its first ten characters in hand
    kBeforeLinesFrame,    // up at the poll before `line`'s first frame
  } resume;
  int line;
};

TEST_P(Replay, AroundAKeyTheFramesMatchTheModel) {
  // Frame 5000 lies in the first pass's chunk 14 (the one that renders line 4's
  // first characters), at column -186. After a key there the delivery points are:
  // the frame point, the poll after the column step, the chunk change's poll, then
  // for each skipped line the poll before its frame, the one after its column step
  // and its chunk change's poll. Frame 1601 ends line 1; its next delivery point
  // is the poll at the chunk change, where the line is done anyway. At frame 641
  // the second chunk fills the band (column 0); its next chunk was last drawn at 2.
  const KeyCase cases[] = {
      {"a short press as the second chunk fills the band", 641, 0, 2, KeyCase::Resume::kNextChunk, 0},
      {"lines 5 and 6 skipped", 5000, 0, 11, KeyCase::Resume::kAtLinesChunkChange, 7},
      {"line 5 skipped", 5000, 0, 6, KeyCase::Resume::kBeforeLinesFrame, 6},
      {"a tap at the chunk change that ends line 1", 1601, 1, 1, KeyCase::Resume::kAsIfNoKey, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(FreshMachine());
    const std::uint32_t until = c.frame + 1300;
    Model model(ref_);
    int resume_x = 0;
    if (c.resume == KeyCase::Resume::kAsIfNoKey) {
      model.FromTheStart(until);
    } else {
      model.FromTheStart(c.frame);
      const auto [stopped, x] = model.StopAt(c.frame);
      resume_x = x;
      const int press_line = stopped.next / kLineLength + 1;  // the line that chunk rendered from
      if (c.resume == KeyCase::Resume::kNextChunk) {
        int line = press_line;
        int pos = stopped.next % kLineLength + 11;
        if (pos > 41) {
          pos = 1;
          ++line;
        }
        model.Continue(c.frame + 1, resume_x, stopped.next, line, pos, until);
      } else if (c.resume == KeyCase::Resume::kAtLinesChunkChange) {
        model.Continue(c.frame + 1, resume_x, kLineLength * (c.line - 1), c.line, 11, until);
      } else {
        const int in_hand = c.line == press_line + 1 ? stopped.next : kLineLength * (c.line - 2);
        model.Continue(c.frame + 1, resume_x, in_hand, c.line, 1, until);
      }
    }
    // Around the key; then the resumed chunk's last frame, the standstill after it
    // and the next chunk.
    std::vector<std::uint32_t> frames = {c.frame, c.frame + 1, c.frame + 2, c.frame + 3};
    if (c.resume != KeyCase::Resume::kAsIfNoKey) {
      const std::uint32_t resumed_end = c.frame + static_cast<std::uint32_t>(resume_x + 319);
      frames.insert(frames.end(), {resumed_end, resumed_end + 1, resumed_end + 2, resumed_end + 322});
    }

    std::vector<Screen> seen;
    std::vector<Screen> while_down;
    bool counting = false;
    int points = -1;      // delivery points since frame point c.frame, which is 0
    int pressed_at = -1;  // the delivery point that brought the key
    machine_->host.on_frame = [&](std::uint32_t n) {
      if (std::find(frames.begin(), frames.end(), n) != frames.end()) seen.push_back(machine_screen());
      if (n == c.frame) counting = true;
      if (n == frames.back()) queue(0x01);
    };
    platform::SetDeliveryPointObserver([&] {
      if (!counting) return;
      ++points;
      if (points == c.polls_later) {
        queue(0x1E);
        pressed_at = points;
      } else if (pressed_at >= 0 && points == pressed_at + c.up_after) {
        queue(0x9E);
        counting = false;
      } else if (pressed_at >= 0) {
        while_down.push_back(machine_screen());
      }
    });
    ASSERT_EQ(platform::RunProgram(&intro::Program), 0);
    platform::SetDeliveryPointObserver(nullptr);
    ASSERT_EQ(seen.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(same_screen(seen[i], model.At(frames[i]))) << "frame " << frames[i];
    }
    ASSERT_EQ(while_down.size(), static_cast<std::size_t>(c.up_after - 1));
    for (std::size_t i = 0; i < while_down.size(); ++i) {
      EXPECT_TRUE(same_screen(while_down[i], model.At(c.frame))) << "delivery point " << i + 1 << " after the key";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, Replay,
                         ::testing::Values(FontCase{"TheDataFoldersFont", false}, FontCase{"PatternedCells", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
