#include "pcx/pcx_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "gfx/palette.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "platform/video_bios.h"
#include "capture_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kPage = gfx::kPageBytes;
constexpr std::size_t kFirstBlockData = pcx::kPcxBlockBytes;  // file bytes 128 .. 128 + 32767

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "zg_pcx_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Every level 0 to 255 appears three times, so a load shows the whole conversion.
std::array<std::uint8_t, 768> ramp_palette() {
  std::array<std::uint8_t, 768> p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

gfx::Palette six_bit(const std::array<std::uint8_t, 768>& levels) {
  gfx::Palette p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(levels[i] >> 2);
  return p;
}

// A PCX file as the loader reads it: manufacturer, version, the rest of the
// 128-byte header zero, the pixel data, the marker and the 768 palette bytes.
struct PcxBytes {
  Bytes data;
  std::uint8_t version = 5;
  std::uint8_t manufacturer = 10;
  std::uint8_t marker = 12;
  std::array<std::uint8_t, 768> palette = ramp_palette();

  Bytes build() const {
    Bytes file(128, 0);
    file[0] = manufacturer;
    file[1] = version;
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(marker);
    file.insert(file.end(), palette.begin(), palette.end());
    return file;
  }
};

Bytes repeat(std::initializer_list<std::uint8_t> unit, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit);
  return out;
}

// n literal bytes, all below C0h so none is a count byte.
Bytes literals(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 % 192);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class PcxLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    platform::SetCurrentDirectory(dir_.string());
    fresh_machine();
  }

  // Screen and page 2 set up, both filled with patterns, CurrentPalette too.
  void fresh_machine() {
    platform::PowerOn();
    gfx::InitGraphics();
    gfx::InitPages(2);
    // A pattern no decode in these tests produces by accident, on the screen and
    // on the whole segment behind it, and on page 2.
    std::uint8_t* frame = platform::FrameBuffer();
    for (std::size_t i = 0; i < platform::kSegmentBytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + 0x51);
    std::memcpy(gfx::Page(2), frame + 1, kPage);
    gfx::Palette& palette = gfx::CurrentPalette();
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 5 % 64);
    palette_before_ = palette;
  }

  void TearDown() override {
    platform::SetCurrentDirectory(".");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void write(const std::string& name, const Bytes& bytes) { write_bytes(dir_ / name, bytes); }

  // Every load that returns gives back all it took and leaves no file open.
  std::int16_t load(const std::string& name) {
    const std::uint32_t free_before = platform::HeapMemAvail();
    const std::int16_t result = pcx::LoadPcx(name);
    EXPECT_EQ(platform::HeapMemAvail(), free_before);
    EXPECT_EQ(platform::HeapCheck(), "");
    EXPECT_EQ(platform::OpenFileCount(), 0);
    return result;
  }

  static Bytes page(std::uint8_t n, std::size_t size = kPage) {
    const std::uint8_t* p = gfx::Page(n);
    return Bytes(p, p + size);
  }

  fs::path dir_;
  gfx::Palette palette_before_{};
};

TEST_F(PcxLoaderTest, MissingFileYieldsThreeAndTouchesNothing) {
  const Bytes screen = page(1);
  const std::uint32_t free_before = platform::HeapMemAvail();
  EXPECT_EQ(load("absent.pcx"), pcx::kPcxCannotOpen);
  EXPECT_EQ(platform::HeapMemAvail(), free_before);
  EXPECT_EQ(platform::IOResult(), 0);
  EXPECT_EQ(page(1), screen);
  EXPECT_EQ(gfx::CurrentPalette(), palette_before_);
}

struct HeaderCase {
  std::uint8_t manufacturer;
  std::uint8_t version;
  std::int16_t result;
};

TEST_F(PcxLoaderTest, OnlyTheVersionByteOfTheHeaderCounts) {
  const HeaderCase cases[] = {
      {10, 4, pcx::kPcxNotUsable}, {10, 0, pcx::kPcxNotUsable}, {0, 5, pcx::kPcxLoaded},
      {10, 5, pcx::kPcxLoaded},    {0xFF, 6, pcx::kPcxLoaded},  {10, 0xFF, pcx::kPcxLoaded},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "manufacturer " << int{c.manufacturer} << " version " << int{c.version});
    fresh_machine();
    PcxBytes file;
    file.manufacturer = c.manufacturer;
    file.version = c.version;
    file.data = {0xC3, 0x07};
    write("header.pcx", file.build());
    Bytes expected = page(1);
    gfx::Palette expected_palette = palette_before_;
    if (c.result == pcx::kPcxLoaded) {
      std::fill_n(expected.begin(), 3, 7);
      expected_palette = six_bit(ramp_palette());
    }
    EXPECT_EQ(load("header.pcx"), c.result);
    EXPECT_EQ(page(1), expected);
    EXPECT_EQ(gfx::CurrentPalette(), expected_palette);
  }
}

struct DecodeCase {
  const char* what;
  Bytes data;
  Bytes pixels;
};

// Each case also checks that the page behind the decoded bytes keeps its contents.
TEST_F(PcxLoaderTest, DecodesLiteralsAndRuns) {
  const DecodeCase cases[] = {
      {"count 3", {0xC3, 0x07}, {7, 7, 7}},
      {"count 1 of a value above C0h", {0xC1, 0xC5}, {0xC5}},
      {"C0h counts nothing, the next byte is a literal", {0xC0, 0x05}, {5}},
      {"C0h counts nothing, the next byte is a count", {0xC0, 0xC3, 0x07}, {7, 7, 7}},
      {"literals up to BFh", {0x00, 0xBF, 0x01}, {0x00, 0xBF, 0x01}},
      {"a value byte is never a count", {0xC2, 0xC0, 0xFF, 0xC8}, concat({{0xC0, 0xC0}, Bytes(63, 0xC8)})},
      {"a run continues across picture lines", concat({literals(318), {0xC4, 0x09}}),
       concat({literals(318), {9, 9, 9, 9}})},
      {"a count byte before the marker writes nothing", {0x05, 0xC4}, {5}},
      {"no pixel data", {}, {}},
      // Where the first read block ends: inside the trailer, on the marker, right
      // before it, or one pixel byte before it.
      {"trailer across the first block's end", literals(kFirstBlockData - 100), literals(kFirstBlockData - 100)},
      {"marker as the first block's last byte", literals(kFirstBlockData - 1), literals(kFirstBlockData - 1)},
      {"marker right after the first block", literals(kFirstBlockData), literals(kFirstBlockData)},
      {"one pixel byte in the second block", literals(kFirstBlockData + 1), literals(kFirstBlockData + 1)},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_machine();
    PcxBytes file;
    file.data = c.data;
    write("decode.pcx", file.build());
    Bytes expected = page(1);
    std::copy(c.pixels.begin(), c.pixels.end(), expected.begin());
    EXPECT_EQ(load("decode.pcx"), pcx::kPcxLoaded);
    EXPECT_EQ(page(1), expected);
  }
}

struct BoundaryCase {
  const char* what;
  Bytes pair;  // its first byte a count byte
  Bytes pixels;
};

// The first block holds file bytes 128 to 32894; a pair that starts on its last
// byte has its value in the next block.
TEST_F(PcxLoaderTest, CountByteAtTheEndOfABlockAppliesToTheNextBlock) {
  const BoundaryCase cases[] = {
      {"count 5", {0xC5, 0xAB}, Bytes(5, 0xAB)},
      {"count 63 of a value above C0h", {0xFF, 0xD0}, Bytes(63, 0xD0)},
      {"C0h, then a literal", {0xC0, 0x05}, {5}},
      {"C0h, then a count byte", {0xC0, 0xC2, 0x07}, {7, 7}},
  };
  const Bytes after = {1, 2, 3};
  for (const BoundaryCase& c : cases) {
    for (const std::size_t before : {std::size_t{100}, kFirstBlockData - 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", count byte at data offset " << before);
      fresh_machine();
      PcxBytes file;
      file.data = concat({literals(before), c.pair, after});
      write("boundary.pcx", file.build());
      Bytes expected = page(1);
      const Bytes pixels = concat({literals(before), c.pixels, after});
      std::copy(pixels.begin(), pixels.end(), expected.begin());
      EXPECT_EQ(load("boundary.pcx"), pcx::kPcxLoaded);
      EXPECT_EQ(page(1), expected);
    }
  }
}

TEST_F(PcxLoaderTest, PaletteBecomesSixBit) {
  PcxBytes file;
  file.data = {0x01};
  write("palette.pcx", file.build());
  EXPECT_EQ(load("palette.pcx"), pcx::kPcxLoaded);
  const gfx::Palette& palette = gfx::CurrentPalette();
  EXPECT_EQ(palette[255], 63);  // stored 255
  EXPECT_EQ(palette[3], 0);     // stored 3
  for (std::size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(palette[i], (i & 0xFF) / 4) << "byte " << i;
}

TEST_F(PcxLoaderTest, WrongMarkerYieldsTwoAfterThePixels) {
  for (const std::uint8_t marker : {std::uint8_t{0}, std::uint8_t{11}, std::uint8_t{13}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(testing::Message() << "marker " << int{marker});
    fresh_machine();
    PcxBytes file;
    file.data = {0xC3, 0x07, 0x02};
    file.marker = marker;
    write("marker.pcx", file.build());
    Bytes expected = page(1);
    std::copy_n(Bytes{7, 7, 7, 2}.begin(), 4, expected.begin());
    EXPECT_EQ(load("marker.pcx"), pcx::kPcxNotUsable);
    EXPECT_EQ(page(1), expected);
    EXPECT_EQ(gfx::CurrentPalette(), palette_before_);
  }
}

struct OverflowCase {
  const char* what;
  Bytes data;
  Bytes pixels;  // the page's 64000 bytes
};

// A picture larger than the page writes its first 64000 bytes and nothing behind
// them: not the rest of the A000h segment, not the heap block after page 2.
TEST_F(PcxLoaderTest, NothingIsWrittenBeyondThePage) {
  const OverflowCase cases[] = {
      {"runs of 63 far past the end", repeat({0xFF, 0x01}, 2000), Bytes(kPage, 1)},
      {"a run across the end", concat({literals(kPage - 10), {0xD4, 0x09, 0x05, 0xC3, 0x06}}),
       concat({literals(kPage - 10), Bytes(10, 9)})},
      {"literals past the end", literals(kPage + 5000), literals(kPage)},
  };
  for (const OverflowCase& c : cases) {
    for (const std::uint8_t target : {std::uint8_t{1}, std::uint8_t{2}}) {
      SCOPED_TRACE(testing::Message() << c.what << ", page " << int{target});
      fresh_machine();
      gfx::SetActivePage(target);
      // Page 2 is the newest block; the guard goes right behind it.
      constexpr std::uint16_t kGuardBytes = 4096;
      auto* guard = static_cast<std::uint8_t*>(platform::HeapAlloc(kGuardBytes));
      ASSERT_GE(guard, gfx::Page(2) + kPage);
      ASSERT_LE(guard, gfx::Page(2) + kPage + 8);
      std::memset(guard, 0x5A, kGuardBytes);
      const Bytes segment_tail(platform::FrameBuffer() + kPage, platform::FrameBuffer() + platform::kSegmentBytes);
      const Bytes other_page = page(target == 1 ? 2 : 1);

      PcxBytes file;
      file.data = c.data;
      write("large.pcx", file.build());
      EXPECT_EQ(load("large.pcx"), pcx::kPcxLoaded);
      EXPECT_EQ(page(target), c.pixels);
      EXPECT_EQ(page(target == 1 ? 2 : 1), other_page);
      EXPECT_EQ(Bytes(platform::FrameBuffer() + kPage, platform::FrameBuffer() + platform::kSegmentBytes),
                segment_tail);
      EXPECT_TRUE(std::all_of(guard, guard + kGuardBytes, [](std::uint8_t b) { return b == 0x5A; }));
      EXPECT_EQ(gfx::CurrentPalette(), six_bit(ramp_palette()));
      platform::HeapFree(guard, kGuardBytes);
    }
  }
}

// Before InitPages there is no active page: the pixels go nowhere, the palette
// still loads.
TEST_F(PcxLoaderTest, NoActivePageWritesNoPixel) {
  platform::PowerOn();
  gfx::InitGraphics();
  ASSERT_EQ(gfx::ActivePage(), nullptr);
  std::uint8_t* frame = platform::FrameBuffer();
  std::memset(frame, 0x33, platform::kSegmentBytes);
  PcxBytes file;
  file.data = concat({repeat({0xFF, 0x01}, 1100), literals(10)});
  write("nopage.pcx", file.build());
  EXPECT_EQ(load("nopage.pcx"), pcx::kPcxLoaded);
  EXPECT_TRUE(std::all_of(frame, frame + platform::kSegmentBytes, [](std::uint8_t b) { return b == 0x33; }));
  EXPECT_EQ(gfx::CurrentPalette(), six_bit(ramp_palette()));
}

struct ShortFileCase {
  const char* what;
  Bytes bytes;
  std::int16_t result;
};

// Below 897 bytes there is no room for header and trailer: nothing is decoded and
// no palette taken, even where a marker sits 769 bytes from the end.
TEST_F(PcxLoaderTest, FilesShorterThanHeaderAndTrailer) {
  Bytes size_896(128, 0);
  size_896[1] = 5;
  size_896[127] = 12;
  size_896.insert(size_896.end(), 768, 0xFF);
  Bytes size_897 = size_896;
  size_897[127] = 0;
  size_897.insert(size_897.begin() + 128, 12);
  const ShortFileCase cases[] = {
      {"2 bytes", {10, 5}, pcx::kPcxNotUsable},
      {"2 bytes, version 4", {10, 4}, pcx::kPcxNotUsable},
      {"896 bytes, a marker at size - 769", size_896, pcx::kPcxNotUsable},
      {"897 bytes, no pixel data", size_897, pcx::kPcxLoaded},
  };
  for (const ShortFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_machine();
    write("short.pcx", c.bytes);
    const Bytes screen = page(1);
    EXPECT_EQ(load("short.pcx"), c.result);
    EXPECT_EQ(page(1), screen);
    gfx::Palette expected = palette_before_;
    if (c.result == pcx::kPcxLoaded) expected.fill(63);
    EXPECT_EQ(gfx::CurrentPalette(), expected);
  }
}

// Passed into the programs run by RunProgram.
std::string program_file;
std::int16_t program_result = -1;
bool program_returned = false;

void load_program() {
  gfx::InitGraphics();
  program_result = pcx::LoadPcx(program_file);
  program_returned = true;
}

TEST_F(PcxLoaderTest, FileShorterThanTwoBytesEndsTheProgramWithReadError) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    write("tiny.pcx", Bytes(size, 10));
    program_file = "tiny.pcx";
    program_returned = false;
    EXPECT_EQ(platform::RunProgram(&load_program), platform::kReadError);
    EXPECT_EQ(platform::LastRunError(), platform::kReadError);
    EXPECT_FALSE(program_returned);
    EXPECT_EQ(platform::OpenFileCount(), 0);
  }
}

// A heap too small for the read buffer: an open failure returns before asking
// for it, a good file ends the program with 203.
TEST_F(PcxLoaderTest, ReadBufferComesFromTheHeap) {
  platform::MachineConfig small;
  small.heap_size = 16 * 1024;
  platform::PowerOn(small);
  PcxBytes file;
  file.data = {0x01};
  write("small.pcx", file.build());

  program_file = "absent.pcx";
  program_returned = false;
  EXPECT_EQ(platform::RunProgram(&load_program), 0);
  EXPECT_TRUE(program_returned);
  EXPECT_EQ(program_result, pcx::kPcxCannotOpen);

  program_file = "small.pcx";
  program_returned = false;
  EXPECT_EQ(platform::RunProgram(&load_program), platform::kHeapOverflow);
  EXPECT_FALSE(program_returned);
  EXPECT_EQ(platform::OpenFileCount(), 0);
  platform::PowerOn();
}

// Pictures written by Pillow's PCX writer, checked against Pillow's decoding of
// the same files (tests/pil_helper.py make-pcx-fixtures).
class PilPictureTest : public PcxLoaderTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static void SetUpTestSuite() {
    pil_dir_ = make_temp_dir();
    made_ = !pil_dir_.empty() && testing_support::RunPilHelper("make-pcx-fixtures", {pil_dir_.string()}) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(pil_dir_, ec);
  }
  static fs::path pil_dir_;
  static bool made_;
};
fs::path PilPictureTest::pil_dir_;
bool PilPictureTest::made_ = false;

TEST_P(PilPictureTest, MatchesPilDecoding) {
  ASSERT_TRUE(made_) << "fixtures need /usr/bin/python3 with PIL (apt-get install -y python3-pil)";
  const std::string name = GetParam();
  const Bytes pcx_file = read_bytes(pil_dir_ / (name + ".pcx"));
  const Bytes indices = read_bytes(pil_dir_ / (name + ".idx"));
  const Bytes stored = read_bytes(pil_dir_ / (name + ".pal"));
  ASSERT_EQ(stored.size(), 768u);
  write(name + ".pcx", pcx_file);

  for (const std::uint8_t target : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(testing::Message() << "page " << int{target});
    fresh_machine();
    gfx::SetActivePage(target);
    Bytes expected = page(target);
    const std::size_t n = std::min(indices.size(), kPage);
    std::copy_n(indices.begin(), n, expected.begin());
    EXPECT_EQ(load(name + ".pcx"), pcx::kPcxLoaded);
    EXPECT_EQ(page(target), expected);
    std::array<std::uint8_t, 768> levels{};
    std::copy(stored.begin(), stored.end(), levels.begin());
    EXPECT_EQ(gfx::CurrentPalette(), six_bit(levels));
  }
}

// noise: 320 x 200, noise and runs, its pixel data over two read blocks; bands:
// 320 x 200, mostly runs; tall: 320 x 240, three blocks, the page takes the
// first 200 rows; narrow: 256 x 100, one stream over the first 25600 bytes.
INSTANTIATE_TEST_SUITE_P(Pictures, PilPictureTest, ::testing::Values("noise", "bands", "tall", "narrow"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
