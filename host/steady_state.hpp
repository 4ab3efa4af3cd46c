// The steady state of a diagram, solved directly: the continuous states whose
// derivatives vanish, together with the discrete states that their own
// updates leave unchanged (a steady diagram is a fixed point of its updates).
// Newton's method with a line search (SUNDIALS KINSOL, dense) from the
// blocks' initial conditions, and, when that fails, pseudo-transient
// continuation: implicit Euler steps in pseudo-time whose length grows as the
// residual falls, each solved by KINSOL, until plain Newton converges.
// Newton's matrix is the blocks' own Jacobians where they make the system's
// (no discrete unknowns, and Schedule::jacobian_unavailable() empty), else
// difference quotients.
//
// Like the simulator, this knows nothing of what the blocks model.
#pragma once

#include <cstddef>
#include <string>

#include "host/diagram.hpp"

namespace adm1::host {

struct SteadyOptions {
  double t = 0.0;  // d; the time at which the sources are read
  // The largest scaled residual accepted: each derivative divided by the
  // rate at which its own state relaxes and by that state's size, so about
  // the relative change a Newton step would still make. Discrete states
  // count their relative change in one update.
  double tolerance = 1e-11;
  // The size below which an unknown counts as zero when scaling it, in its
  // own unit.
  double zero_scale = 1e-12;
  bool non_negative = false;  // keep every unknown >= 0 (concentrations)
  int max_newton_iterations = 50;
  int max_pseudo_steps = 100;
  double first_pseudo_step = 1e-3;  // d
  double max_pseudo_time = 1e6;     // d; a state still moving after this is not steady
};

struct SteadyOutcome {
  bool found = false;
  std::string failure;    // why none was found; empty if found
  double residual = 0.0;  // largest scaled residual where the solve ended
  // Largest real part of the eigenvalues of the Jacobian at the end (1/d),
  // with the discrete states eliminated (the continuous states' Jacobian on
  // the manifold where the updates are at their fixed point); stable when
  // negative. NaN if it could not be computed.
  double max_real_eigenvalue = 0.0;
  bool stable = false;
  std::size_t unknowns = 0;  // solved for
  std::size_t held = 0;      // neither changing nor changing anything: kept as they started
  long newton_iterations = 0;
  long pseudo_steps = 0;
  double pseudo_time = 0.0;  // d
  long residual_evals = 0;
  double wall_seconds = 0.0;
};

// Starts from the blocks' initial conditions and leaves the blocks at the
// solution (or where the search ended): continuous and discrete states set,
// outputs computed there, blocks terminated. Throws std::runtime_error for
// options out of range, a diagram that cannot run (as simulate() does) or a
// SUNDIALS failure to set up; a search that finds nothing is reported in the
// outcome.
SteadyOutcome solve_steady_state(Diagram& diagram, const SteadyOptions& options = {});

}  // namespace adm1::host
