// What a plug-in hands its host when bound: its name, its form (level 1 or 2),
// its callbacks and the least number of elements each block parameter needs.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "block_interface/simstruc.hpp"

namespace adm1::host {

// Bumped whenever BlockTable or SimStruct changes shape, so that a host never
// drives a plug-in built against another layout.
inline constexpr int kAbiVersion = 1;

struct ParamRequirement {
  std::string_view what;     // e.g. "parameter vector"
  std::size_t min_elements;  // elements the block reads without a check
};

// Level 2: the callbacks reach every array through the block context.
struct Level2Callbacks {
  void (*initialize_sizes)(SimStruct*) = nullptr;
  void (*initialize_sample_times)(SimStruct*) = nullptr;
  void (*initialize_conditions)(SimStruct*) = nullptr;
  void (*outputs)(SimStruct*, int_T tid) = nullptr;
  void (*update)(SimStruct*, int_T tid) = nullptr;  // blocks with discrete states
  void (*derivatives)(SimStruct*) = nullptr;        // blocks with continuous states
  void (*terminate)(SimStruct*) = nullptr;
};

// Level 1: the callbacks receive their arrays directly; one contiguous input.
struct Level1Callbacks {
  void (*initialize_sizes)(SimStruct*) = nullptr;
  void (*initialize_sample_times)(SimStruct*) = nullptr;
  void (*initialize_conditions)(real_T* x0, SimStruct*) = nullptr;
  void (*outputs)(real_T* y, const real_T* x, const real_T* u, SimStruct*, int_T tid) = nullptr;
  void (*update)(real_T* x, const real_T* u, SimStruct*, int_T tid) = nullptr;
  void (*derivatives)(real_T* dx, const real_T* x, const real_T* u, SimStruct*,
                      int_T tid) = nullptr;
  void (*terminate)(SimStruct*) = nullptr;
};

struct BlockTable {
  std::string_view name;
  int level = 2;
  Level1Callbacks level1{};
  Level2Callbacks level2{};
  std::span<const ParamRequirement> params;
};

constexpr BlockTable level1_block(std::string_view name, Level1Callbacks callbacks,
                                  std::span<const ParamRequirement> params) {
  return BlockTable{.name = name, .level = 1, .level1 = callbacks, .level2 = {}, .params = params};
}

constexpr BlockTable level2_block(std::string_view name, Level2Callbacks callbacks,
                                  std::span<const ParamRequirement> params) {
  return BlockTable{.name = name, .level = 2, .level1 = {}, .level2 = callbacks, .params = params};
}

}  // namespace adm1::host
