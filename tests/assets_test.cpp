// The art in data/: that the generator reproduces it, that the font and the
// picture have the layout the intro reads, and that the picture's palette and
// pixels suit the band and the colour cycling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "capture_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// First and last row, both inclusive, of the 32 rows that the count of cycling pixels leaves out.
constexpr int kBandTop = 25;
constexpr int kBandBottom = 56;
constexpr int kHorizon = 140;
// First and last palette entry of the cycling run, both inclusive: 222 - 167 + 1 = 56 entries, so
// half a cycle is 28.
constexpr int kCycleFirst = 167;
constexpr int kCycleLast = 222;

const fs::path kData = fs::path(ZG_SOURCE_DIR) / "data";
const fs::path kGenerator = fs::path(ZG_BINARY_DIR) / "tools" / "zeltogram-assets";

// A file that cannot be opened gives an empty vector and no error, so the tests check a size or
// emptiness before they trust a comparison.
Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testing_support::RunShellQuietly;
using testing_support::ShellQuote;

// A folder of its own for one test, removed afterwards.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs of the same test at one time out of each other's folder.
    path = fs::temp_directory_path() / (std::string("zg-assets-") + info->name() + "-" +
                                        std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() {
    // The overload with an error code does not throw for a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads a little-endian word: the bytes 40 01 (hex) give 0x40 + 0x100 = 320. Nothing checks the
// range, so at + 1 must lie inside b.
int word(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// What our own reading of the PCX layout finds: the header checked field by
// field, the run-length lines, the marker and the palette.
struct Pcx {
  std::vector<std::uint8_t> pixels;
  Bytes palette;  // 768 bytes as stored
};

::testing::AssertionResult decode_pcx(const Bytes& f, Pcx& out) {
  // 128 bytes of header, then at the end a marker byte and 768 palette bytes. This check also
  // keeps the fixed header offsets below within the file.
  if (f.size() < 128 + 769) return ::testing::AssertionFailure() << "file too short: " << f.size();
  struct Field {
    std::size_t at;
    int value;
  };
  for (const Field b : {Field{0, 10}, Field{1, 5}, Field{2, 1}, Field{3, 8}, Field{64, 0}, Field{65, 1}})
    if (f[b.at] != b.value) return ::testing::AssertionFailure() << "header byte " << b.at << " is " << int(f[b.at]);
  // Words 8 and 10 hold the last column and row, not the size, hence 319 and 199.
  for (const Field w : {Field{4, 0}, Field{6, 0}, Field{8, kWidth - 1}, Field{10, kHeight - 1}, Field{66, kWidth},
                        Field{68, 1}})
    if (word(f, w.at) != w.value) return ::testing::AssertionFailure() << "header word " << w.at << " is " << word(f, w.at);
  for (std::size_t i = 16; i < 64; ++i)
    if (f[i] != 0) return ::testing::AssertionFailure() << "EGA palette byte " << i << " not zero";
  for (std::size_t i = 70; i < 128; ++i)
    if (f[i] != 0) return ::testing::AssertionFailure() << "filler byte " << i << " not zero";

  out.pixels.clear();
  std::size_t at = 128;
  const std::size_t data_end = f.size() - 769;
  for (int y = 0; y < kHeight; ++y) {
    int x = 0;
    // Each row is decoded by itself and must come to exactly 320 pixels, so a run may not continue
    // into the next row.
    while (x < kWidth) {
      if (at >= data_end) return ::testing::AssertionFailure() << "data ends in row " << y;
      int count = 1;
      std::uint8_t v = f[at++];
      // Two top bits set mark a run: C5 07 means five pixels of value 7. A lone pixel of value C0
      // or above therefore has to be stored as a run of one.
      if ((v & 0xC0) == 0xC0) {
        count = v & 0x3F;
        if (count == 0 || at >= data_end) return ::testing::AssertionFailure() << "bad run in row " << y;
        v = f[at++];
      }
      if (x + count > kWidth) return ::testing::AssertionFailure() << "run crosses the end of row " << y;
      out.pixels.insert(out.pixels.end(), count, v);
      x += count;
    }
  }
  // Each read above is made only while at is below data_end, so at cannot have passed it and the
  // subtraction in the message cannot wrap.
  if (at != data_end) return ::testing::AssertionFailure() << (data_end - at) << " bytes between pixels and palette";
  if (f[at] != 12) return ::testing::AssertionFailure() << "no palette marker";
  out.palette.assign(f.begin() + static_cast<std::ptrdiff_t>(at) + 1, f.end());
  return ::testing::AssertionSuccess();
}

// Decoded once, at the first call, and shared by the tests in this process. A failed decode is
// reported only in the test that calls first; the later ones see incomplete data, which is why
// they assert the size before indexing.
const Pcx& picture() {
  static const Pcx pcx = [] {
    Pcx p;
    EXPECT_TRUE(decode_pcx(read_all(kData / "zelto1.gfx"), p));
    return p;
  }();
  return pcx;
}

// The palette as DAC levels; every stored byte must be a level shifted up by 2.
std::vector<std::array<int, 3>> palette_levels(const Bytes& palette) {
  std::vector<std::array<int, 3>> levels;
  for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
    // A level has 6 bits, 0 to 63, so level 63 is stored as 252 and the two low bits stay 0.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(palette[i + c] & 3, 0) << "palette byte " << i + c;
    levels.push_back({palette[i] >> 2, palette[i + 1] >> 2, palette[i + 2] >> 2});
  }
  return levels;
}

TEST(AssetsTest, GeneratorReproducesTheCommittedFiles) {
  ASSERT_TRUE(fs::exists(kGenerator)) << kGenerator;
  ScratchDir dir;
  ASSERT_EQ(RunShellQuietly(ShellQuote(kGenerator) + " " + ShellQuote(dir.path)), 0);
  for (const char* name : {"fnt.gfx", "zelto1.gfx"}) {
    const Bytes made = read_all(dir.path / name);
    const Bytes kept = read_all(kData / name);
    // Two unreadable files would both be empty and compare equal; this keeps that from passing.
    ASSERT_FALSE(kept.empty()) << name;
    EXPECT_TRUE(made == kept) << name << " differs from the generator's output; regenerate data/";
  }
}

TEST(AssetsTest, GeneratorFailsWithoutAWritableFolder) {
  ScratchDir dir;
  EXPECT_NE(RunShellQuietly(ShellQuote(kGenerator)), 0) << "no folder given";
  EXPECT_NE(RunShellQuietly(ShellQuote(kGenerator) + " " + ShellQuote(dir.path / "missing")), 0) << "folder does not exist";
}

TEST(AssetsTest, FontIsFortyOneDistinctCellsWithABlankSpace) {
  const Bytes f = read_all(kData / "fnt.gfx");
  // One cell is a width word, a height word and 32 x 32 pixel bytes, 1028 in all, so the file must
  // be 41 * 1028 = 42148 bytes.
  constexpr std::size_t kRecord = 4 + 32 * 32;
  ASSERT_EQ(f.size(), 41 * kRecord);
  std::set<Bytes> cells;
  for (std::size_t i = 0; i < 41; ++i) {
    const std::size_t at = i * kRecord;
    EXPECT_EQ(word(f, at), 32) << "width of cell " << i;
    EXPECT_EQ(word(f, at + 2), 32) << "height of cell " << i;
    // The set drops duplicates, so its final size is the number of different glyphs; the two size
    // words are left out of the comparison.
    cells.insert(Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       f.begin() + static_cast<std::ptrdiff_t>(at + kRecord)));
  }
  EXPECT_EQ(cells.size(), 41u) << "some glyphs are the same";
  // The space is cell 40, the last one, so its pixels run from behind its two size words to the
  // end of the file.
  const auto space = f.begin() + static_cast<std::ptrdiff_t>(40 * kRecord + 4);
  EXPECT_TRUE(std::all_of(space, f.end(), [](std::uint8_t v) { return v == 0; })) << "space cell not blank";
}

TEST(AssetsTest, PillowReadsThePictureAsWeEncodedIt) {
  const Pcx& ours = picture();
  ASSERT_EQ(ours.pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
  ScratchDir dir;
  const fs::path dump = dir.path / "pil.out";
  ASSERT_EQ(testing_support::RunPilHelper("decode", {(kData / "zelto1.gfx").string(), dump.string()}), 0)
      << "Pillow could not read the picture (is python3-pil installed?)";
  const Bytes out = read_all(dump);
  // The dump is one line of text followed by raw bytes. Only the first newline ends the text; a
  // later byte of value 10 is palette or pixel data.
  const auto newline = std::find(out.begin(), out.end(), '\n');
  ASSERT_NE(newline, out.end());
  std::istringstream header(std::string(out.begin(), newline));
  std::string format, mode;
  int width = 0, height = 0;
  std::size_t palette_bytes = 0;
  header >> format >> mode >> width >> height >> palette_bytes;
  EXPECT_EQ(format, "PCX");
  EXPECT_EQ(mode, "P");
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  ASSERT_EQ(palette_bytes, 768u);
  // Counted from the newline itself: 1 + 768 + 64000 = 64769 bytes. The two comparisons below rely
  // on this length.
  ASSERT_EQ(static_cast<std::size_t>(out.end() - newline), 1 + 768 + ours.pixels.size());

  const Bytes pil_palette(newline + 1, newline + 1 + 768);
  EXPECT_EQ(palette_levels(pil_palette), palette_levels(ours.palette));
  EXPECT_TRUE(std::equal(newline + 1 + 768, out.end(), ours.pixels.begin())) << "pixel indices differ";
}

TEST(AssetsTest, AFifthOfThePictureOutsideTheBandCycles) {
  const Pcx& p = picture();
  ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
  int cycling = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (y >= kBandTop && y <= kBandBottom) continue;
    for (int x = 0; x < kWidth; ++x) {
      const int v = p.pixels[static_cast<std::size_t>(y) * kWidth + x];
      ++outside;
      cycling += (v >= kCycleFirst && v <= kCycleLast);
    }
  }
  // Multiplying avoids a rounded division. Outside the band lie 168 rows of 320, 53760 pixels, so
  // at least 10752 must cycle.
  EXPECT_GE(cycling * 5, outside) << cycling << " of " << outside << " pixels cycle";
}

// Where the floor's bands and columns would be finer than the pixels can show,
// sampling them gives noise that crawls once the run moves; haze hides the far
// floor instead. No row mixes the two, so the haze ends in one straight line.
TEST(AssetsTest, BelowTheHorizonIsHazeThenAFloorDrawnNoFinerThanFourPixels) {
  const Pcx& p = picture();
  ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
  constexpr int kThinnest = 4;
  constexpr int kHalfCycle = (kCycleLast - kCycleFirst + 1) / 2;
  const auto at = [&](int x, int y) { return static_cast<int>(p.pixels[static_cast<std::size_t>(y) * kWidth + x]); };
  const auto cycles = [](int v) { return v >= kCycleFirst && v <= kCycleLast; };
  int haze_rows = 0;
  for (int y = kHorizon; y < kHeight; ++y) {
    int cycling = 0;
    for (int x = 0; x < kWidth; ++x) cycling += cycles(at(x, y));
    ASSERT_TRUE(cycling == 0 || cycling == kWidth) << "row " << y << " mixes haze and floor";
    if (cycling == 0) {
      // While only haze has been met, haze_rows equals y - kHorizon. After a floor row it falls
      // behind, so haze that returns further down fails here.
      ASSERT_EQ(y, kHorizon + haze_rows) << "haze below the floor's first row";
      ++haze_rows;
      continue;
    }
    // Columns: runs of one entry, those cut by the picture's edges aside.
    for (int x = 0, run = 1; x < kWidth; ++x, ++run) {
      // The run goes on while the next pixel has the same entry; what follows is reached only at a
      // run's last pixel.
      if (x + 1 < kWidth && at(x + 1, y) == at(x, y)) continue;
      // The run starts at x + 1 - run. A start of 0 or an end at column 319 means that the
      // picture's edge may have cut the column short, so its width proves nothing.
      if (x + 1 - run > 0 && x + 1 < kWidth) {
        EXPECT_GE(run, kThinnest) << "row " << y << " column ending at " << x;
      }
      // The loop's own increment makes this 1 for the next pixel.
      run = 0;
    }
    // Bands: a step down moves the run by at most an eighth of a cycle, not
    // counting the half cycle between neighbouring columns of the chequer.
    if (y == kHorizon + haze_rows) continue;
    for (int x = 0; x < kWidth; ++x) {
      // The second modulo makes a negative difference positive: -3 becomes 25, and the smaller of
      // 25 and 28 - 25 is 3. Then 3 * 4 = 12 is within 28; the largest step that passes is 7
      // entries.
      const int step = ((at(x, y) - at(x, y - 1)) % kHalfCycle + kHalfCycle) % kHalfCycle;
      EXPECT_LE(std::min(step, kHalfCycle - step) * kThinnest, kHalfCycle) << "row " << y << " x " << x;
    }
  }
  EXPECT_GT(haze_rows, 0) << "the floor runs up to the horizon";
}

TEST(AssetsTest, CyclingRunIsASeamlessRampThatVisiblyMoves) {
  const auto levels = palette_levels(picture().palette);
  ASSERT_EQ(levels.size(), 256u);
  constexpr int kMaxStep = 6;
  constexpr int kN = kCycleLast - kCycleFirst + 1;
  // 189 is the highest sum three channels can reach, so the first entry already replaces it or
  // equals it.
  int brightest = 0, darkest = 3 * 63;
  for (int i = 0; i < kN; ++i) {
    const auto& a = levels[kCycleFirst + i];
    // The modulo pairs the last entry, 222, with the first, 167, so the seam where the run wraps
    // is held to the same limit as its inner steps.
    const auto& b = levels[kCycleFirst + (i + 1) % kN];
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(a[c] - b[c]), kMaxStep) << "entry " << kCycleFirst + i << " channel " << c;
    brightest = std::max(brightest, a[0] + a[1] + a[2]);
    darkest = std::min(darkest, a[0] + a[1] + a[2]);
  }
  // A flat run would pass the seam check yet show no movement at all.
  EXPECT_GE(brightest - darkest, 60);
}

}  // namespace
