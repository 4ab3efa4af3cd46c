// Positions of the solver blocks' block parameters and of their one port.
#pragma once

#include "host/types.hpp"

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

}  // namespace adm1::solvers
