#include "hosts/headless/video_module.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace hosts::headless {
namespace {

namespace fs = std::filesystem;

constexpr char kModuleFile[] = "zeltogram-video.so";

// Used only where the build tree is compiled in (ZG_BUILD_VIDEO_MODULE_DIR).
[[maybe_unused]] bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether the part [offset, offset + size) lies inside a file of file_size bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

// Reads count entries of entry_size bytes at offset, each at least sizeof(T), into
// out; false when they do not lie whole inside the file.
template <class T>
bool read_table(std::ifstream& in, std::uint64_t file_size, std::uint64_t offset, std::uint64_t count,
                std::uint64_t entry_size, std::vector<T>& out) {
  if (count == 0) return true;
  if (entry_size < sizeof(T) || count > file_size / entry_size || !inside(offset, count * entry_size, file_size)) {
    return false;
  }
  std::vector<char> bytes(count * entry_size);
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  out.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) std::memcpy(&out[i], bytes.data() + i * entry_size, sizeof(T));
  return true;
}

}  // namespace

bool ModuleFileIsWhole(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uint64_t file_size = fs::file_size(path, ec);
  if (!in || ec) {
    why = "cannot read " + path;
    return false;
  }
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    why = path + " is not a 64-bit ELF module";
    return false;
  }
  std::vector<Elf64_Phdr> segments;
  std::vector<Elf64_Shdr> sections;
  bool whole = read_table(in, file_size, header.e_phoff, header.e_phnum, header.e_phentsize, segments) &&
               read_table(in, file_size, header.e_shoff, header.e_shnum, header.e_shentsize, sections);
  for (const Elf64_Phdr& segment : segments) whole = whole && inside(segment.p_offset, segment.p_filesz, file_size);
  for (const Elf64_Shdr& section : sections) {
    whole = whole && (section.sh_type == SHT_NOBITS || inside(section.sh_offset, section.sh_size, file_size));
  }
  if (!whole) {
    why = path + " is cut short (" + std::to_string(file_size) + " bytes; its own headers describe more): reinstall it";
    return false;
  }
  return true;
}

std::string VideoModulePath() {
  if (const char* named = std::getenv("ZELTOGRAM_VIDEO_MODULE"); named != nullptr && *named != '\0') return named;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed = exe.parent_path() / ZG_VIDEO_MODULE_FROM_BIN / kModuleFile;
#ifdef ZG_BUILD_VIDEO_MODULE_DIR
  if (ec || !is_file(installed)) {
    const fs::path built = fs::path(ZG_BUILD_VIDEO_MODULE_DIR) / kModuleFile;
    if (is_file(built)) return built.string();
  }
#endif
  return installed.lexically_normal().string();
}

const VideoEncoderModule* LoadVideoEncoderModule(std::string& error) {
  static const VideoEncoderModule* loaded = nullptr;
  if (loaded != nullptr) return loaded;
  const std::string path = VideoModulePath();
  // A module cut short would fault inside the loader, where nothing can report it.
  if (std::string why; fs::exists(path) && !ModuleFileIsWhole(path, why)) {
    error = "--video needs the video module, which cannot be loaded: " + why;
    return nullptr;
  }
  // Kept open for the rest of the process: its encoder threads may outlive a video.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "--video needs the video module and FFmpeg's libraries, which cannot be loaded: " +
            std::string(why != nullptr ? why : path);
    return nullptr;
  }
  using Entry = const VideoEncoderModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kVideoEncoderModuleSymbol));
  const VideoEncoderModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->interface_version != kVideoEncoderInterface) {
    error = "--video needs the video module of this build; " + path + " is not it";
    ::dlclose(handle);
    return nullptr;
  }
  loaded = module;
  return loaded;
}

}  // namespace hosts::headless
