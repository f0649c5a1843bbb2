#include "platform/data_segment.h"

#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A function-local list, so enrolment from any file's static objects works
// whatever order the static initialisers run in.
std::vector<std::pair<void*, std::size_t>>& areas() {
  static std::vector<std::pair<void*, std::size_t>> list;
  return list;
}

}  // namespace

void RegisterData(void* data, std::size_t size) { areas().emplace_back(data, size); }

void ZeroFillData() {
  for (auto [data, size] : areas()) std::memset(data, 0, size);
}

}  // namespace platform
