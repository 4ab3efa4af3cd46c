// The scalar and pointer types of the block interface.
#pragma once

#include <cstdint>

using real_T = double;
using int_T = int;
using uint_T = unsigned int;
using boolean_T = bool;
// Level 2 blocks read input element i through the i-th pointer of the port.
using InputRealPtrsType = const real_T* const*;

inline constexpr real_T CONTINUOUS_SAMPLE_TIME = 0.0;
inline constexpr real_T INHERITED_SAMPLE_TIME = -1.0;
