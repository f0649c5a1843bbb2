/*
 * Finds a module's file, checks it against its own ELF headers and opens it with the dynamic
 * loader. The check reads the header, then the segment and section tables, and requires the parts
 * they describe to end within the file; table sizes are bounded by the file's size before memory
 * is taken for them. Opening runs this check first on a path that exists, so a file that fails it
 * does not reach dlopen.
 */
#include "hosts/shared/module_file.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace hosts {
namespace {

namespace fs = std::filesystem;

// Used only where the build tree is compiled in (ZG_BUILD_MODULE_DIR).
[[maybe_unused]] bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether the part [offset, offset + size) lies inside a file of file_size bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  // Subtracting, instead of adding offset and size, keeps huge header values from wrapping round.
  // In a file of 4600 bytes a part of 512 at 4096 fails, as only 504 remain.
  return offset <= file_size && size <= file_size - offset;
}

// Reads count entries of entry_size bytes at offset, each at least sizeof(T), into
// out; false when they do not lie whole inside the file.
template <class T>
bool read_table(std::ifstream& in, std::uint64_t file_size, std::uint64_t offset, std::uint64_t count,
                std::uint64_t entry_size, std::vector<T>& out) {
  if (count == 0) return true;
  // The order matters: entry_size is known to be nonzero before the division, and count is bounded
  // before the multiplication could overflow.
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
    // A section such as .bss has a size in memory but no bytes in the file.
    whole = whole && (section.sh_type == SHT_NOBITS || inside(section.sh_offset, section.sh_size, file_size));
  }
  if (!whole) {
    why = path + " is cut short (" + std::to_string(file_size) + " bytes; its own headers describe more): reinstall it";
    return false;
  }
  return true;
}

std::string ModulePath(const char* variable, const char* file) {
  if (const char* named = std::getenv(variable); named != nullptr && *named != '\0') return named;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed = exe.parent_path() / ZG_MODULE_FROM_BIN / file;
#ifdef ZG_BUILD_MODULE_DIR
  if (ec || !is_file(installed)) {
    const fs::path built = fs::path(ZG_BUILD_MODULE_DIR) / file;
    if (is_file(built)) return built.string();
  }
#endif
  return installed.lexically_normal().string();
}

ModuleOpening OpenModule(const std::string& path, const char* symbol, OpenedModule& opened, std::string& why) {
  opened = OpenedModule{};
  std::error_code error;
  if (std::filesystem::exists(path, error) && !ModuleFileIsWhole(path, why)) return ModuleOpening::kCutShort;
  // RTLD_NOW resolves the module's functions here, so a missing one fails the open and not a later
  // call.
  opened.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (opened.handle == nullptr) {
    const char* said = ::dlerror();
    why = said != nullptr ? said : path;
    return ModuleOpening::kNotLoaded;
  }
  // A missing symbol still counts as opened, with entry null, so the caller must test entry before
  // using it.
  opened.entry = ::dlsym(opened.handle, symbol);
  return ModuleOpening::kOpened;
}

void CloseModule(OpenedModule& opened) {
  if (opened.handle != nullptr) ::dlclose(opened.handle);
  // With the handle cleared, a second call does nothing.
  opened = OpenedModule{};
}

}  // namespace hosts
