// What the three digester blocks share as host blocks: their block
// parameters, their one port and one sample time, and the reading of the
// block parameters into the model's records.
#pragma once

#include <cstddef>

#include "block_interface/block_table.hpp"
#include "block_interface/matrix.hpp"
#include "block_interface/simstruc.hpp"
#include "model/formulation.hpp"
#include "model/jacobian.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/volumes.hpp"

namespace adm1::digesters {

// Block parameters, in the order the block dialog lists them.
enum BlockParam : int_T {
  kInitialState = 0,
  kParameterVector = 1,
  kVolumeVector = 2,
};
inline constexpr int_T kBlockParamCount = 3;

// The least element counts the model reads without a check; the host
// validates them before the first callback.
inline constexpr block_interface::ParamRequirement kParams[] = {
    {"initial state", model::state::kCount},
    {"parameter vector", model::param::kCount},
    {"volume vector", model::volume::kCount},
};

inline constexpr int_T kPort = 0;        // the one input and the one output port
inline constexpr int_T kSampleTime = 0;  // the one sample time
inline constexpr int_T kStateCount = static_cast<int_T>(model::state::kCount);

constexpr int_T width(std::size_t elements) { return static_cast<int_T>(elements); }

inline const double* block_param(const SimStruct* S, BlockParam k) {
  return mxGetPr(ssGetSFcnParam(S, k));
}

inline model::Parameters read_parameters(const SimStruct* S) {
  return model::load_parameters(block_param(S, kParameterVector));
}

inline model::Volumes read_volumes(const SimStruct* S) {
  return model::load_volumes(block_param(S, kVolumeVector));
}

inline void copy_initial_state(const SimStruct* S, real_T* x0) {
  const double* initial = block_param(S, kInitialState);
  for (std::size_t i = model::state::S_su; i < model::state::kCount; ++i) x0[i] = initial[i];
}

inline void set_continuous_sample_time(SimStruct* S) {
  ssSetSampleTime(S, kSampleTime, CONTINUOUS_SAMPLE_TIME);
  ssSetOffsetTime(S, kSampleTime, 0.0);
}

// The Jacobian's stored entries, the same at every state: declared at sizes.
template <model::FormulationTerms F>
void declare_jacobian(SimStruct* S) {
  ssSetJacobianNzMax(S, static_cast<int_T>(model::jacobian_pattern<F>().nnz()));
}

// The model's Jacobian at (x, u) into the host's compressed-column arrays.
template <model::FormulationTerms F, class Inputs>
void write_jacobian(SimStruct* S, const double* x, const Inputs& u) {
  const model::Parameters p = read_parameters(S);
  const model::Volumes v = read_volumes(S);
  model::DenseJacobian J;
  model::jacobian<F>(p, v, x, u, J);
  J.write_csc(ssGetJacobianPr(S), ssGetJacobianIr(S), ssGetJacobianJc(S));
}

// The level-2 digesters differ only in their port widths.
inline void initialize_level2_sizes(SimStruct* S, std::size_t input_width,
                                    std::size_t output_width) {
  ssSetNumSFcnParams(S, kBlockParamCount);
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;  // the host reports it

  ssSetNumContStates(S, kStateCount);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, kPort, width(input_width));
  ssSetInputPortDirectFeedThrough(S, kPort, 1);  // the effluent reads the input

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, kPort, width(output_width));

  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetOptions(S, kCommonBlockOptions);
}

}  // namespace adm1::digesters
