// What a run is asked to do (Settings) and what it cost (Stats): shared by the
// simulator, the integrator and every front end, without either's machinery.
#pragma once

#include <vector>

namespace adm1::host {

struct Settings {
  double t_start = 0.0;              // d; the initial conditions hold here
  double t_end = 200.0;              // d
  double output_every = 1.0;         // d; samples at t_start, every interval and at t_end
  std::vector<double> sample_times;  // d; further samples, such as measurements' times
  double rtol = 1e-6;
  double atol = 1e-8;
  double max_step = 0.0;      // d; 0 leaves CVODES' default (no limit)
  double initial_step = 0.0;  // d; 0 lets CVODES choose
  // Integrator steps allowed from one stop (output time or breakpoint) to the
  // next.
  long max_steps = 100000;
  // The blocks' own Jacobians with the sparse solver, where every block
  // offers one; false forces difference quotients with the dense solver.
  bool block_jacobians = true;
  // CVODES' steps between Newton-matrix setups and between Jacobian
  // evaluations; 0 leaves the engine's choice.
  long linear_setup_every = 0;
  long jacobian_every = 0;
};

struct Stats {
  long steps = 0;      // integrator steps, which are the major steps
  long rhs_evals = 0;  // right-hand-side evaluations, those of the Jacobian included
  long jac_evals = 0;
  long lin_rhs_evals = 0;  // right-hand-side evaluations for difference-quotient Jacobians
  long error_test_failures = 0;
  long nonlinear_failures = 0;
  long lin_setups = 0;  // Newton-matrix setups (factorisations)
  // Right-hand-side evaluations for the sensitivity equations' difference
  // quotients, none without sensitivities.
  long sensitivity_rhs_evals = 0;
  bool sparse_jacobian = false;  // the run used the blocks' Jacobians
  double wall_seconds = 0.0;
};

}  // namespace adm1::host
