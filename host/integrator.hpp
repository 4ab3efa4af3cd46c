// CVODE (BDF, Newton, dense matrix and dense direct linear solver) over one
// vector of continuous states, taking one step at a time so that the caller
// sees every step as a major step. Every SUNDIALS object is owned here.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/settings.hpp"

namespace adm1::engine {

// The right-hand side: writes ydot for (t, y). Returns 0 on success, > 0 for
// a recoverable failure (CVODE retries with a smaller step), < 0 to stop.
// Must not throw: it runs inside C code.
using RightHandSide = std::function<int(double t, double* y, double* ydot)>;

class Integrator {
 public:
  // Creates the context and the state vector (n > 0). Throws
  // std::runtime_error if SUNDIALS refuses.
  Integrator(std::size_t n, RightHandSide rhs);
  ~Integrator();
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;
  Integrator(Integrator&&) = delete;
  Integrator& operator=(Integrator&&) = delete;

  // The state vector: the initial conditions go here before start(), and
  // each step leaves its result here.
  [[nodiscard]] double* state();

  // Sets CVODE up from the state vector at t0 with the settings' tolerances
  // and step limits. Throws std::runtime_error if CVODE refuses.
  void start(double t0, const Settings& settings);
  // Starts afresh from the state vector at t (after a discontinuity), keeping
  // the statistics gathered so far.
  void restart(double t);

  struct Step {
    int flag = 0;    // CVODE's return flag; < 0 is a failure
    double t = 0.0;  // where the step ended
    bool reached_stop = false;
  };
  // One step towards t_stop, never beyond it.
  Step step(double t_stop);

  // "CV_CONV_FAILURE: <CVODE's message>" for a failed step.
  [[nodiscard]] std::string describe_failure(int flag) const;
  [[nodiscard]] Stats stats() const;

  struct Sundials;  // the SUNDIALS objects and the callbacks' data, opaque here

 private:
  void add_counts(Stats& into) const;

  std::unique_ptr<Sundials> sundials_;
  Stats before_restart_;  // CVODE's counters start from zero at a restart
};

}  // namespace adm1::engine
