// The block context and the accessors that blocks call, under the host's own
// names so that a block source reads like any S-function. The host (ours, or
// the Octave adapter) owns every array the context points to.
#pragma once

#include <cstddef>

#include "block_interface/matrix.hpp"
#include "block_interface/types.hpp"

// What a block declares in its sizes callback.
struct SimSizes {
  int_T num_params = 0;  // expected number of block parameters
  int_T num_cont_states = 0;
  int_T num_disc_states = 0;
  int_T num_input_ports = 0;
  int_T num_output_ports = 0;
  int_T input_width = 0;
  int_T output_width = 0;
  int_T direct_feedthrough = 0;
  int_T num_sample_times = 0;
  int_T num_rwork = 0;
  int_T num_iwork = 0;
  int_T num_pwork = 0;
  int_T num_modes = 0;
  int_T num_nonsampled_zcs = 0;
  uint_T options = 0;
  int_T jacobian_nz_max = 0;  // 0: the block offers no Jacobian
};

struct SimStruct {
  SimSizes sizes;
  real_T sample_period = 0.0;
  real_T sample_offset = 0.0;

  // Supplied by the host before any callback.
  const mxArray* const* params = nullptr;
  int_T params_count = 0;
  int_T max_ports = 1;  // the host refuses more ports than this

  // Supplied by the host for each callback.
  real_T time = 0.0;
  real_T* cont_states = nullptr;
  real_T* derivatives = nullptr;
  real_T* disc_states = nullptr;
  const real_T* inputs = nullptr;          // contiguous input (level 1)
  InputRealPtrsType input_ptrs = nullptr;  // one pointer per input element (level 2)
  real_T* outputs = nullptr;

  // Supplied by the host for the Jacobian callback of a block that declared
  // jacobian_nz_max > 0: nz_max values and row indices, n + 1 column starts.
  real_T* jacobian_pr = nullptr;
  int_T* jacobian_ir = nullptr;
  int_T* jacobian_jc = nullptr;
};

// Block parameters.
inline void ssSetNumSFcnParams(SimStruct* S, int_T n) { S->sizes.num_params = n; }
inline int_T ssGetNumSFcnParams(const SimStruct* S) { return S->sizes.num_params; }
inline int_T ssGetSFcnParamsCount(const SimStruct* S) { return S->params_count; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T k) { return S->params[k]; }

// States.
inline void ssSetNumContStates(SimStruct* S, int_T n) { S->sizes.num_cont_states = n; }
inline void ssSetNumDiscStates(SimStruct* S, int_T n) { S->sizes.num_disc_states = n; }
inline real_T* ssGetContStates(const SimStruct* S) { return S->cont_states; }
inline real_T* ssGetdX(const SimStruct* S) { return S->derivatives; }
inline real_T* ssGetRealDiscStates(const SimStruct* S) { return S->disc_states; }

// Level 2 ports: one input and one output port at most in our host.
inline bool ssSetNumInputPorts(SimStruct* S, int_T n) {
  if (n < 0 || n > S->max_ports) return false;
  S->sizes.num_input_ports = n;
  return true;
}
inline void ssSetInputPortWidth(SimStruct* S, int_T /*port*/, int_T width) {
  S->sizes.input_width = width;
}
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int_T /*port*/, int_T flag) {
  S->sizes.direct_feedthrough = flag;
}
inline bool ssSetNumOutputPorts(SimStruct* S, int_T n) {
  if (n < 0 || n > S->max_ports) return false;
  S->sizes.num_output_ports = n;
  return true;
}
inline void ssSetOutputPortWidth(SimStruct* S, int_T /*port*/, int_T width) {
  S->sizes.output_width = width;
}
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int_T /*port*/) {
  return S->input_ptrs;
}
inline real_T* ssGetOutputPortRealSignal(const SimStruct* S, int_T /*port*/) { return S->outputs; }

// Level 1 sizes record: one implicit input and output vector.
inline void ssSetNumInputs(SimStruct* S, int_T n) {
  S->sizes.num_input_ports = 1;
  S->sizes.input_width = n;
}
inline void ssSetNumOutputs(SimStruct* S, int_T n) {
  S->sizes.num_output_ports = 1;
  S->sizes.output_width = n;
}
inline void ssSetDirectFeedThrough(SimStruct* S, int_T flag) { S->sizes.direct_feedthrough = flag; }

// Sample times: one per block in our host.
inline void ssSetNumSampleTimes(SimStruct* S, int_T n) { S->sizes.num_sample_times = n; }
inline void ssSetSampleTime(SimStruct* S, int_T /*index*/, real_T period) {
  S->sample_period = period;
}
inline void ssSetOffsetTime(SimStruct* S, int_T /*index*/, real_T offset) {
  S->sample_offset = offset;
}
inline real_T ssGetT(const SimStruct* S) { return S->time; }

// Work elements, modes and zero crossings: declared, never offered.
inline void ssSetNumRWork(SimStruct* S, int_T n) { S->sizes.num_rwork = n; }
inline void ssSetNumIWork(SimStruct* S, int_T n) { S->sizes.num_iwork = n; }
inline void ssSetNumPWork(SimStruct* S, int_T n) { S->sizes.num_pwork = n; }
inline void ssSetNumModes(SimStruct* S, int_T n) { S->sizes.num_modes = n; }
inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) { S->sizes.num_nonsampled_zcs = n; }
inline void ssSetOptions(SimStruct* S, uint_T options) { S->sizes.options = options; }

// The Jacobian of the derivatives with respect to the continuous states, for
// blocks that offer one (see block_table.hpp): the number of stored entries is
// declared in the sizes callback, the arrays are the host's.
inline void ssSetJacobianNzMax(SimStruct* S, int_T nnz) { S->sizes.jacobian_nz_max = nnz; }
inline int_T ssGetJacobianNzMax(const SimStruct* S) { return S->sizes.jacobian_nz_max; }
inline real_T* ssGetJacobianPr(const SimStruct* S) { return S->jacobian_pr; }
inline int_T* ssGetJacobianIr(const SimStruct* S) { return S->jacobian_ir; }
inline int_T* ssGetJacobianJc(const SimStruct* S) { return S->jacobian_jc; }

// The options word that every level 2 block of this project sets.
inline constexpr uint_T kCommonBlockOptions = 2;
