// Every fixed device path ("/odm/...", "/vendor/...") passes through here.
// A device build uses the path as it is; a host build maps an absolute path
// under $LUMIVANE_DEVICE_ROOT when that is set and non-empty.
#pragma once

#include <string>

namespace lmve {

std::string devicePath(const std::string& path);

}  // namespace lmve
