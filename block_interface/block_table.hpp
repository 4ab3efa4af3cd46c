// What a plug-in hands its host when bound: its name, its form (level 1 or 2),
// its callbacks and the least number of elements each block parameter needs.
//
// The Jacobian callback (optional, both levels). A block with n continuous
// states may offer J = d(derivatives)/d(continuous states), its inputs held
// at the values of the same call, as a compressed-column sparse matrix:
//   - in mdlInitializeSizes it declares the number of stored entries with
//     ssSetJacobianNzMax(S, nnz), 0 < nnz <= n * n; never set (or 0) means
//     the block offers no Jacobian and the host uses difference quotients;
//   - the callback fills the host's arrays ssGetJacobianJc(S) (n + 1 column
//     starts, Jc[0] = 0, non-decreasing, Jc[n] <= nnz), ssGetJacobianIr(S)
//     (the row of each entry, 0 <= row < n, strictly increasing within each
//     column) and ssGetJacobianPr(S) (the values), at the states and inputs
//     it would see in mdlDerivatives;
//   - the structure (Jc and Ir) is the same at every call of a run, so a
//     term that vanishes only at some states is stored as an explicit zero;
//     the host relies on that for its sparse factorisation and checks it.
// A host that never asks for it (the Octave build, whose protocol has no
// Jacobian flag) runs the block unchanged. Our host reports a Jacobian that
// breaks these rules with the block's name and stops the run.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "block_interface/simstruc.hpp"

namespace adm1::block_interface {

// Bumped whenever BlockTable or SimStruct changes shape, so that a host never
// drives a plug-in built against another layout.
inline constexpr int kAbiVersion = 2;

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
  void (*jacobian)(SimStruct*) = nullptr;           // optional, see above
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
  // Optional, see above: states and input passed as to derivatives, the
  // matrix written to the arrays of ssGetJacobianPr, Ir and Jc.
  void (*jacobian)(const real_T* x, const real_T* u, SimStruct*, int_T tid) = nullptr;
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

}  // namespace adm1::block_interface
