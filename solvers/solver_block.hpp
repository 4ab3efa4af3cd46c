// What the two solver blocks share as host blocks: the positions of their
// block parameters, their one port and one sample time, and every callback
// but the update, in which they differ only by their sizes. A solver block
// file describes itself in a small struct and instantiates SolverBlock with it.
#pragma once

#include <concepts>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "block_interface/block_table.hpp"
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

// What a solver block tells SolverBlock of itself.
template <class T>
concept SolverDescription = requires(SimStruct* S, std::span<double> x) {
  { T::kName } -> std::convertible_to<std::string_view>;
  { T::kInputWidth } -> std::convertible_to<std::size_t>;
  { T::kStateCount } -> std::convertible_to<std::size_t>;
  std::size(T::kParams);  // one block_interface::ParamRequirement per block parameter
  T::update(S, x);        // solves for the discrete states x in place
};

template <SolverDescription Solver>
struct SolverBlock {
  static constexpr int_T kParamCount = static_cast<int_T>(std::size(Solver::kParams));

  static std::span<double> states(const SimStruct* S) {
    return {ssGetRealDiscStates(S), Solver::kStateCount};
  }

  // Sizes of a solver: discrete states that are also its output, one input
  // port without feedthrough. Returns early, declaring nothing more, when the
  // host supplies another number of block parameters or refuses a port.
  static void initialize_sizes(SimStruct* S) {
    ssSetNumSFcnParams(S, kParamCount);
    if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;

    ssSetNumContStates(S, 0);
    ssSetNumDiscStates(S, static_cast<int_T>(Solver::kStateCount));

    if (!ssSetNumInputPorts(S, 1)) return;
    ssSetInputPortWidth(S, kPort, static_cast<int_T>(Solver::kInputWidth));
    // The output is the state of the last update, so it never depends on the
    // input of the same step: no algebraic loop with the digester.
    ssSetInputPortDirectFeedThrough(S, kPort, 0);

    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, kPort, static_cast<int_T>(Solver::kStateCount));

    ssSetNumSampleTimes(S, 1);
    ssSetOptions(S, kCommonBlockOptions);
  }

  // Updates at the rate of the digester that drives it.
  static void initialize_sample_times(SimStruct* S) {
    ssSetSampleTime(S, kSampleTime, INHERITED_SAMPLE_TIME);
    ssSetOffsetTime(S, kSampleTime, 0.0);
  }

  static void initialize_conditions(SimStruct* S) {
    const double* x0 = mxGetPr(ssGetSFcnParam(S, block_param::initial_state));
    const std::span<double> x = states(S);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x0[i];
  }

  static void outputs(SimStruct* S, int_T /*tid*/) {
    const std::span<const double> x = states(S);
    real_T* y = ssGetOutputPortRealSignal(S, kPort);
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i];
  }

  static void update(SimStruct* S, int_T /*tid*/) { Solver::update(S, states(S)); }

  static void terminate(SimStruct* /*S*/) {}

  static constexpr block_interface::BlockTable block() {
    return block_interface::level2_block(Solver::kName,
                                         {.initialize_sizes = initialize_sizes,
                                          .initialize_sample_times = initialize_sample_times,
                                          .initialize_conditions = initialize_conditions,
                                          .outputs = outputs,
                                          .update = update,
                                          .derivatives = nullptr,
                                          .terminate = terminate},
                                         Solver::kParams);
  }
};

}  // namespace adm1::solvers
