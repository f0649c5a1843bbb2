/*
 * Writes image list files record by record, loads them with LoadImageList and checks what reaches
 * the caller's table, the image count and the emulated heap. Start powers the machine on with a
 * chosen heap size, sets up graphics and makes a temporary folder the current directory, so it has
 * to come before a load by bare file name. Pixel values are computed from record and position, so
 * the checks recompute them instead of keeping a copy. Slots are mostly prefilled with a marker
 * pointer, which shows the ones the loader left alone. Other tests cover names without a readable
 * file, the load hook, a fragmented heap and FileExists.
 */
#include "gfx/image_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "gfx/test_seam.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/run_time.h"
#include "platform/test_seam.h"
#include "support/file_exists.h"
#include "support/memory_block.h"

namespace gfx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values run from 0 to 250, and 251 is prime, so a record's bytes repeat only after 251 pixels and
// a shifted read shows up. Pixel 0 is 1 for record 0 and 32 for record 1; the hook test relies on
// both being nonzero.
std::uint8_t pixel_of(std::size_t record, std::size_t k) { return static_cast<std::uint8_t>((record * 31 + k * 7 + 1) % 251); }

// One record: its header, then `pixels` of its w x h pixel bytes (fewer cuts it).
void append_record(Bytes& file, std::size_t record, std::uint16_t w, std::uint16_t h, std::size_t pixels) {
  // Width and height are stored low byte first: 300 (0x012C) becomes 2C 01.
  for (std::uint16_t v : {w, h}) {
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  for (std::size_t k = 0; k < pixels; ++k) file.push_back(pixel_of(record, k));
}

void append_record(Bytes& file, std::size_t record, std::uint16_t w, std::uint16_t h) {
  append_record(file, record, w, h, std::size_t{w} * h);
}

// Owns a fresh directory and deletes it with its contents on destruction. If creation failed, the
// path stays empty and nothing is removed.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/zg-image-list-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array. The result
    // points into that local array, so it is copied into path_ before the constructor returns.
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~TempFolder() {
    // With an error code argument, remove_all reports file system errors there instead of throwing
    // out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

// An address outside the heap that marks a slot as not written. The marker is static, so each call
// returns the same pointer and slots can be compared with it.
ImageBlock* sentinel() {
  static std::uint16_t marker[2] = {0xBEEF, 0xBEEF};
  return reinterpret_cast<ImageBlock*>(marker);
}

// 1024 pixels, 4 header bytes and a 4-byte prefix make 1032, already a multiple of 8.
constexpr std::uint32_t kBlock32 = 1032;  // a 32 x 32 image with its prefix, in heap units of 8

// A file described by its records: width, height and how many pixel bytes it has.
struct Record {
  std::uint16_t w, h;
  std::size_t pixels;
};
// Widening w first matters because 16-bit operands are multiplied as int, which 65535 x 65535
// would overflow.
Record full(std::uint16_t w, std::uint16_t h) { return {w, h, std::size_t{w} * h}; }

struct LoadCase {
  const char* what;
  std::vector<Record> records;
  std::size_t trailing;  // bytes of a header cut short after the records
  std::size_t capacity;
  std::uint32_t heap_size;
  // In these cases 0 means the whole file was loaded, -1 that a record was refused, and 100 that
  // the file ended inside a header or inside the pixels of an accepted record.
  std::int16_t result;
  // A record whose pixels are cut short still counts and keeps its slot; one with a cut header or
  // a refused size does not.
  std::int16_t count;  // ImageCount, and the number of slots filled
};

std::vector<Record> repeat(int n, Record r) { return std::vector<Record>(static_cast<std::size_t>(n), r); }

std::vector<Record> then(std::vector<Record> a, const std::vector<Record>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::uint32_t kHeap = platform::kDefaultHeapSize;

// The heap sizes sit on the edge. With 3 x 1032 + 1024 bytes, three 32 x 32 images leave 1024
// free, less than the 1028 a fourth needs with its header. Likewise 65527 pixels plus 8 bytes of
// header and prefix give 65535, the largest 16-bit size. The 300 x 300 record has only 64 pixel
// bytes yet expects -1, not 100, so the size must be refused before the pixels are read.
const LoadCase kLoads[] = {
    {"empty file", {}, 0, 8, kHeap, 0, 0},
    {"empty file, no slots", {}, 0, 0, kHeap, 0, 0},
    {"zero-width and zero-height records", {full(0, 5), full(7, 0), full(3, 2)}, 0, 8, kHeap, 0, 3},
    {"the font", repeat(41, full(32, 32)), 0, 41, kHeap, 0, 41},
    {"memory test fails at record 4", repeat(5, full(32, 32)), 0, 8, 3 * kBlock32 + 1024, -1, 3},
    {"memory test fails at record 1", repeat(2, full(32, 32)), 0, 8, 1024, -1, 0},
    // 1029 bytes pass the test against 1032 free, the block with its prefix does not.
    {"no block for record 2", {full(32, 32), full(1025, 1)}, 0, 8, 2 * kBlock32, -1, 1},
    {"pixels cut short", {full(32, 32), {32, 32, 100}}, 0, 8, kHeap, 100, 2},
    {"pixels all missing", {{4, 4, 0}}, 0, 8, kHeap, 100, 1},
    {"header cut after 1 byte", {full(32, 32)}, 1, 8, kHeap, 100, 1},
    {"header cut after 2 bytes", {full(32, 32)}, 2, 8, kHeap, 100, 1},
    {"header cut after 3 bytes", {full(32, 32)}, 3, 8, kHeap, 100, 1},
    {"300 x 300 pixels", {full(32, 32), {300, 300, 64}}, 0, 8, kHeap, -1, 1},
    {"65535 x 65535 pixels", {{65535, 65535, 16}}, 0, 8, kHeap, -1, 0},
    // The largest image a size-prefixed block holds, and one pixel more.
    {"65527 pixels", {full(65527, 1)}, 0, 8, kHeap, 0, 1},
    {"65528 pixels", {full(65528, 1)}, 0, 8, kHeap, -1, 0},
    {"65531 pixels", {{65531, 1, 16}}, 0, 8, kHeap, -1, 0},
    {"more records than slots", repeat(5, full(4, 4)), 0, 3, kHeap, -1, 3},
    {"as many records as slots", repeat(3, full(4, 4)), 0, 3, kHeap, 0, 3},
    {"records but no slots", {full(4, 4)}, 0, 0, kHeap, -1, 0},
    {"surplus after a zero-size record", then({full(0, 0)}, {full(4, 4)}), 0, 1, kHeap, -1, 1},
};

class ImageListTest : public ::testing::Test {
 protected:
  // The load test calls this once per case, so each case gets a heap of its own size.
  void Start(std::uint32_t heap_size = kHeap) {
    platform::MachineConfig config;
    config.heap_size = heap_size;
    platform::PowerOn(config);
    InitGraphics();
    ASSERT_FALSE(folder_.path().empty());
    platform::SetCurrentDirectory(folder_.path());
  }
  // The folder is deleted after this, when the fixture is destroyed, so the current directory must
  // not stay inside it.
  void TearDown() override { platform::SetCurrentDirectory("."); }

  TempFolder folder_;
};

TEST_F(ImageListTest, LoadsRecordsAndStopsCleanly) {
  for (const LoadCase& c : kLoads) {
    SCOPED_TRACE(c.what);
    Start(c.heap_size);
    Bytes file;
    for (std::size_t r = 0; r < c.records.size(); ++r) {
      append_record(file, r, c.records[r].w, c.records[r].h, c.records[r].pixels);
    }
    for (std::size_t k = 0; k < c.trailing; ++k) file.push_back(0x20);
    folder_.Write("list.gfx", file);

    // Two slots beyond the capacity show any write past the table.
    std::vector<ImageBlock*> table(c.capacity + 2, sentinel());
    // No case expects -7, so even an expected count of 0 proves that the loader set it.
    SetImageCount(-7);
    const std::uint32_t free_before = platform::HeapMemAvail();
    const std::int16_t result = LoadImageList("list.gfx", table.data(), c.capacity);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ImageCount(), c.count);
    // The file must be closed and no I/O error left pending on every outcome, including those that
    // return 100.
    EXPECT_EQ(platform::OpenFileCount(), 0);
    EXPECT_EQ(platform::IOResult(), 0);
    EXPECT_EQ(platform::HeapCheck(), "");
    std::uint32_t allocated = 0;
    for (std::size_t n = 0; n < table.size(); ++n) {
      // Slots from the count onward must still hold the marker: the refused record's own slot, the
      // unused ones and the two past the capacity.
      if (n >= static_cast<std::size_t>(c.count)) {
        EXPECT_EQ(table[n], sentinel()) << "slot " << n + 1;
        continue;
      }
      const Record& r = c.records[n];
      const ImageBlock* image = table[n];
      ASSERT_NE(image, sentinel()) << "slot " << n + 1;
      ASSERT_TRUE(platform::HeapContains(image, ImageSize(r.w, r.h))) << "slot " << n + 1;
      EXPECT_EQ(image->width, r.w);
      EXPECT_EQ(image->height, r.h);
      // Only bytes the file supplied are compared; the rest of a cut image is left unchecked.
      for (std::size_t k = 0; k < r.pixels; ++k) ASSERT_EQ(image->pixels()[k], pixel_of(n, k)) << "slot " << n + 1;
      // Adds the 4-byte prefix and rounds up to 8: a 3 x 2 image takes 10 + 4 = 14, so 16 bytes,
      // and a 0 x 5 image exactly 8.
      allocated += (ImageSize(r.w, r.h) + 4u + 7u) / 8u * 8u;
    }
    // Nothing is allocated for a refused record.
    EXPECT_EQ(free_before - platform::HeapMemAvail(), allocated);
  }
}

TEST_F(ImageListTest, TheFontFileHoldsFortyOneGlyphs) {
  Start();
  Bytes file;
  for (std::size_t r = 0; r < 41; ++r) append_record(file, r, 32, 32);
  // 41 records of 4 + 1024 bytes.
  ASSERT_EQ(file.size(), 42148u);
  folder_.Write("fnt.gfx", file);
  std::vector<ImageBlock*> table(41, nullptr);
  EXPECT_EQ(LoadImageList("fnt.gfx", table.data(), table.size()), 0);
  EXPECT_EQ(ImageCount(), 41);
  for (ImageBlock* image : table) {
    ASSERT_NE(image, nullptr);
    // Each block is its own: FreeBlock gives back its 1032 bytes.
    const std::uint32_t before = platform::HeapMemAvail();
    // FreeBlock gets only the pointer, so the amount given back has to come from the size kept
    // with the block.
    support::FreeBlock(image);
    EXPECT_EQ(platform::HeapMemAvail() - before, kBlock32);
  }
}

// Unlike an empty file, which returns 0 and sets the count to 0, a name that cannot be loaded
// returns -1 and keeps the old count.
TEST_F(ImageListTest, NoFileLeavesEverythingAlone) {
  Start();
  ::mkdir((folder_.path() + "/folder.gfx").c_str(), 0700);
  for (const char* name : {"", "missing.gfx", "folder.gfx"}) {
    SCOPED_TRACE(name);
    std::vector<ImageBlock*> table(4, sentinel());
    SetImageCount(77);
    const std::uint32_t free_before = platform::HeapMemAvail();
    EXPECT_EQ(LoadImageList(name, table.data(), table.size()), -1);
    EXPECT_EQ(ImageCount(), 77);
    EXPECT_EQ(table, std::vector<ImageBlock*>(4, sentinel()));
    EXPECT_EQ(platform::HeapMemAvail(), free_before);
    EXPECT_EQ(platform::IOResult(), 0);
    EXPECT_EQ(platform::OpenFileCount(), 0);
  }
}

// What the hook saw on each call.
struct HookView {
  ImageBlock** table;
  int calls;
  ImageBlock* slot[3];
  std::uint16_t width[3];
  std::uint8_t first_pixel[3];
};
// Global because the hook takes no arguments; the test resets it before loading.
HookView hook_view;

void record_hook() {
  const int n = hook_view.calls++;
  // Further calls are still counted, but not recorded, as the table and the arrays have three
  // entries.
  if (n >= 3) return;
  ImageBlock* image = hook_view.table[n];
  hook_view.slot[n] = image;
  // The marker is not a real image, so it is never read through. 0xFF in its place cannot be
  // mistaken for a test pixel, whose highest value is 250.
  hook_view.width[n] = image == sentinel() ? 0xFFFF : image->width;
  hook_view.first_pixel[n] = image == sentinel() ? 0xFF : image->pixels()[0];
}

TEST_F(ImageListTest, HookRunsOncePerImageBeforeItIsFilled) {
  Start();
  Bytes file;
  append_record(file, 0, 8, 2);
  append_record(file, 1, 4, 4);
  append_record(file, 2, 300, 300, 10);  // refused: no hook for it
  folder_.Write("hook.gfx", file);
  std::vector<ImageBlock*> table(3, sentinel());
  hook_view = HookView{table.data(), 0, {}, {}, {}};
  SetImageLoadHook(&record_hook);
  EXPECT_EQ(LoadImageList("hook.gfx", table.data(), table.size()), -1);
  ASSERT_EQ(hook_view.calls, 2);
  for (int n = 0; n < 2; ++n) {
    // The slot already holds the new block; the fresh heap's zero bytes are still
    // where the header and the first pixel go.
    EXPECT_EQ(hook_view.slot[n], table[n]);
    EXPECT_NE(hook_view.slot[n], sentinel());
    EXPECT_EQ(hook_view.width[n], 0);
    EXPECT_EQ(hook_view.first_pixel[n], 0);
    EXPECT_NE(table[n]->width, 0);
    EXPECT_NE(table[n]->pixels()[0], 0);
  }
}

TEST_F(ImageListTest, NoHookIsNoCall) {
  Start();
  Bytes file;
  append_record(file, 0, 4, 1);
  folder_.Write("one.gfx", file);
  SetImageLoadHook(nullptr);
  ImageBlock* table[1] = {nullptr};
  EXPECT_EQ(LoadImageList("one.gfx", table, 1), 0);
  ASSERT_NE(table[0], nullptr);
  EXPECT_EQ(table[0]->width, 4);
}

// The memory test counts all free areas together; split into pieces too small for
// the block, the heap stops the program with 203.
ImageBlock* frag_table[2];
// The 8-byte block stays allocated to keep the freed 1024 bytes from merging with the area above.
// The image needs 1504 bytes, which the 2064 free in all satisfy, but its block of 1512 fits
// neither piece.
void load_into_fragmented_heap() {
  InitGraphics();
  void* low = platform::HeapAlloc(1024);
  platform::HeapAlloc(8);
  platform::HeapFree(low, 1024);
  LoadImageList("big.gfx", frag_table, 2);
}

TEST_F(ImageListTest, FreeMemoryInPiecesStopsWithHeapOverflow) {
  Start();
  Bytes file;
  append_record(file, 0, 1500, 1);
  folder_.Write("big.gfx", file);
  platform::MachineConfig config;
  config.heap_size = 2072;  // after the set-up: 1024 free below, 1040 above
  // Replaces the heap from Start with the small one; the file written earlier stays on disk.
  platform::PowerOn(config);
  platform::SetCurrentDirectory(folder_.path());
  frag_table[0] = frag_table[1] = sentinel();
  EXPECT_EQ(platform::RunProgram(&load_into_fragmented_heap), platform::kHeapOverflow);
  EXPECT_EQ(platform::LastRunError(), platform::kHeapOverflow);
  // The slot is still untouched, so the loader stores the pointer only after the allocation has
  // succeeded.
  EXPECT_EQ(frag_table[0], sentinel());
}

TEST_F(ImageListTest, FileExistsLeavesNoErrorPending) {
  Start();
  folder_.Write("here.gfx", Bytes{1, 2, 3});
  ::mkdir((folder_.path() + "/dir.gfx").c_str(), 0700);
  struct Case {
    const char* name;
    bool exists;
  };
  // A directory counts as not existing, as does a file in a folder that is not there.
  const Case cases[] = {{"here.gfx", true}, {"", false}, {"gone.gfx", false}, {"dir.gfx", false}, {"no/such/x", false}};
  for (const Case& c : cases) {
    for (int stale : {0, platform::kReadError}) {
      // An error left from an earlier operation does not change the answer.
      platform::SetIOError(stale);
      EXPECT_EQ(support::FileExists(c.name), c.exists) << c.name << ", pending " << stale;
      // The empty name makes no file operation, so it leaves the pending result alone.
      EXPECT_EQ(platform::IOResult(), c.name[0] == '\0' ? stale : 0) << c.name << ", pending " << stale;
      EXPECT_EQ(platform::OpenFileCount(), 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace gfx
