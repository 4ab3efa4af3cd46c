// The steady states of a diagram traced along one of its numbers (a block
// parameter, a source's value): the diagram's equations, as the steady-state
// solver has them, continued by pseudo-arclength, with stability and the
// special points along the way.
//
// Like the steady-state solver, this knows nothing of what the blocks model.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/arclength.hpp"
#include "host/diagram.hpp"

namespace adm1::host {

// The number traced: `set` puts a value of it into the diagram (a block's
// parameter, which blocks read afresh at every callback, or the value a
// source gives).
struct DiagramParameter {
  std::string name;
  std::function<void(double value)> set;
};

// A continuous state of a block that must stay >= 0; the branch ends where
// it passes zero.
struct WatchedState {
  std::string block;
  std::size_t state = 0;
  std::string label;
};

struct DiagramTraceOptions {
  double t = 0.0;     // d; the time at which the sources are read
  double from = 0.0;  // where the trace starts
  double to = 0.0;    // where it heads; the other way round turning points too
  // The range beyond which the branch ends; when both are equal (as by
  // default), the interval between from and to.
  double lambda_min = 0.0;
  double lambda_max = 0.0;
  double zero_scale = 1e-12;  // as SteadyOptions: below this an unknown counts as zero
  std::vector<WatchedState> watched;
  ArclengthOptions arclength;  // its lambda range is the one above
};

struct DiagramBranch {
  Branch branch;             // points with every unknown of the diagram, held ones included
  std::size_t unknowns = 0;  // traced
  std::size_t held = 0;      // neither changing nor changing anything: kept as they started
  long residual_evals = 0;
  double wall_seconds = 0.0;
};

// Starts from the blocks' initial conditions with the parameter at `from`
// (a steady state there, or near one: Newton's method brings it on), traces
// towards `to`, and calls `observe(i, point)` for every point of the branch with
// the parameter set there and the blocks at it (outputs computed, no update
// run). The blocks are terminated at the end. Throws std::runtime_error for
// a diagram that cannot run, a watched state that is not there, or options
// out of range; a trace that stops early says why in branch.end.
DiagramBranch trace_steady_states(
    Diagram& diagram, const DiagramParameter& parameter, const DiagramTraceOptions& options,
    const std::function<void(std::size_t i, const BranchPoint& point)>& observe = {});

}  // namespace adm1::host
