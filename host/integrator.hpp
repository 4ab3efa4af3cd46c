// CVODES (BDF, Newton) over one vector of continuous states, taking one step
// at a time so that the caller sees every step as a major step. With a
// Jacobian it runs on SUNDIALS' sparse matrix and the KLU solver; without,
// CVODES forms a dense matrix by difference quotients, factorised with Eigen.
// On request it carries forward sensitivities of the states to parameters
// that the right-hand side reads, error-controlled with the states. Every
// SUNDIALS object is owned here.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/csc_arrays.hpp"
#include "host/settings.hpp"

namespace adm1::host {

// The right-hand side: writes ydot for (t, y). Returns 0 on success, > 0 for
// a recoverable failure (CVODES retries with a smaller step), < 0 to stop.
// Must not throw: it runs inside C code.
using RightHandSide = std::function<int(double t, double* y, double* ydot)>;

// The Jacobian of the right-hand side at (t, y), written in full (structure
// and values) into the arrays; the structure must be the same at every call.
// Same return codes as the right-hand side; must not throw.
using Jacobian = std::function<int(double t, double* y, const CscArrays& J)>;

struct SparseJacobian {
  Jacobian evaluate;
  std::size_t capacity = 0;  // entries the arrays must hold
};

// Parameters the right-hand side reads from `values` (which must stay where
// they are for the run), so that difference quotients of the right-hand
// side, perturbing the states and one parameter at a time, give the
// sensitivity equations. `scales` are the parameters' magnitudes, for the
// quotients' steps and the sensitivities' tolerances; none may be 0.
struct SensitivityParameters {
  double* values = nullptr;
  std::vector<double> scales;
  // dy/dp_k at the start, parameter by parameter (count * n values); empty
  // for zero, where the start state does not depend on the parameters.
  std::vector<double> initial;
};

class Integrator {
 public:
  // Creates the context and the state vector (n > 0). Throws
  // std::runtime_error if SUNDIALS refuses. Without a Jacobian (an empty
  // evaluate), CVODES forms one by difference quotients.
  Integrator(std::size_t n, RightHandSide rhs, SparseJacobian jacobian = {});
  ~Integrator();
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;
  Integrator(Integrator&&) = delete;
  Integrator& operator=(Integrator&&) = delete;

  // The state vector: the initial conditions go here before start(), and
  // each step leaves its result here.
  [[nodiscard]] double* state();

  // Sets CVODES up from the state vector at t0 with the settings' tolerances
  // and step limits, and with sensitivities (zero at t0) when given. Throws
  // std::runtime_error if CVODES refuses.
  void start(double t0, const Settings& settings,
             const SensitivityParameters* sensitivities = nullptr);
  // Starts afresh from the state vector at t (after a discontinuity), keeping
  // the statistics gathered so far and the sensitivities reached.
  void restart(double t);

  // How many parameters the sensitivities follow (0 without).
  [[nodiscard]] std::size_t sensitivity_count() const;
  // dy/dp_k at the end of the last step, for k < sensitivity_count(): n
  // values each, parameter by parameter, into `out` (count * n values).
  void sensitivities(std::span<double> out) const;
  // The same at t within the last step, by the interpolating polynomial (as
  // interpolate() gives the state); `at` empty is the end of the last step.
  void sensitivities(std::span<double> out, std::optional<double> at) const;

  struct Step {
    int flag = 0;    // CVODES' return flag; < 0 is a failure
    double t = 0.0;  // where the step ended
    bool reached_stop = false;
  };
  // One step towards t_stop, never beyond it.
  Step step(double t_stop);
  // The state at t within the last step, by the method's own interpolating
  // polynomial (as CVODES gives its outputs in normal mode); the array is
  // the integrator's, valid until the next call. Throws std::runtime_error
  // where CVODES refuses (t outside the last step).
  [[nodiscard]] double* interpolate(double t);

  // "CV_CONV_FAILURE: <CVODES' message>" for a failed step.
  [[nodiscard]] std::string describe_failure(int flag) const;
  [[nodiscard]] Stats stats() const;
  // Whether CVODES runs on the given Jacobian (sparse, KLU) rather than on
  // difference quotients (dense).
  [[nodiscard]] bool sparse() const;

  struct Sundials;  // the SUNDIALS objects and the callbacks' data, opaque here

 private:
  void add_counts(Stats& into) const;

  std::unique_ptr<Sundials> sundials_;
  Stats before_restart_;  // CVODES' counters start from zero at a restart
};

}  // namespace adm1::host
