#include "hosts/shared/version.h"

namespace hosts {

// ZG_VERSION comes from CMake's PROJECT_VERSION (hosts/CMakeLists.txt), the one
// place the number is written.
std::string_view ProjectVersion() { return ZG_VERSION; }

}  // namespace hosts
