// Where the tests find the block plug-ins of this build.
#pragma once

#include <filesystem>

namespace adm1::testing {

inline std::filesystem::path plugin_dir() { return ADM1_PLUGIN_DIR; }

}  // namespace adm1::testing
