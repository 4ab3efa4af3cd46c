// Included ahead of every fuzzed source: toml++ takes its assertion macro
// from here instead of <cassert> (see fuzz/CMakeLists.txt for why).
#pragma once

#define TOML_ASSERT(expr) static_assert(true)
