// The release this build is, as --version prints it.
#pragma once

#include <string_view>

namespace hosts {

// The project version set in the top-level CMakeLists.txt, such as "1.0.0".
std::string_view ProjectVersion();

}  // namespace hosts
