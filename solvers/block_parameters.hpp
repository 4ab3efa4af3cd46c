// What the two solver blocks share as host blocks: the positions of their
// block parameters, their one port and one sample time, and the callbacks in
// which they differ only by their sizes.
#pragma once

#include <cstddef>

#include "block_interface/matrix.hpp"
#include "block_interface/simstruc.hpp"
#include "block_interface/types.hpp"

namespace adm1::solvers {

namespace block_param {
enum Index : int_T {
  initial_state = 0,     // start values of the discrete states
  parameter_vector = 1,  // the model's 100 parameters
  volume_vector = 2,     // hydrogen_solver only: V_liq, (V_gas)
};
}  // namespace block_param

// Each solver has one input and one output port, and one sample time.
inline constexpr int_T kPort = 0;
inline constexpr int_T kSampleTime = 0;

// Sizes of a solver: discrete states that are also its output, one input
// port without feedthrough. Returns early, declaring nothing more, when the
// host supplies another number of block parameters or refuses a port.
inline void initialize_solver_sizes(SimStruct* S, int_T param_count, std::size_t input_width,
                                    std::size_t state_count) {
  ssSetNumSFcnParams(S, param_count);
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;

  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, static_cast<int_T>(state_count));

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, kPort, static_cast<int_T>(input_width));
  // The output is the state of the last update, so it never depends on the
  // input of the same step: no algebraic loop with the digester.
  ssSetInputPortDirectFeedThrough(S, kPort, 0);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, kPort, static_cast<int_T>(state_count));

  ssSetNumSampleTimes(S, 1);
  ssSetOptions(S, kCommonBlockOptions);
}

// Updates at the rate of the digester that drives it.
inline void set_inherited_sample_time(SimStruct* S) {
  ssSetSampleTime(S, kSampleTime, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, kSampleTime, 0.0);
}

inline void copy_start_values(SimStruct* S, std::size_t state_count) {
  const double* x0 = mxGetPr(ssGetSFcnParam(S, block_param::initial_state));
  real_T* x = ssGetRealDiscStates(S);
  for (std::size_t i = 0; i < state_count; ++i) x[i] = x0[i];
}

inline void copy_states_to_output(SimStruct* S, std::size_t state_count) {
  const real_T* x = ssGetRealDiscStates(S);
  real_T* y = ssGetOutputPortRealSignal(S, kPort);
  for (std::size_t i = 0; i < state_count; ++i) y[i] = x[i];
}

}  // namespace adm1::solvers
