// Pseudo-arclength continuation: the solutions of F(u, lambda) = 0 traced as
// a curve through (u, lambda), so that the trace goes round the points where
// the curve turns back in lambda instead of jumping off it. Each step
// predicts along the tangent and corrects by Newton's method on F = 0 with
// one more equation, the distance along the tangent; its length grows while
// the corrector converges fast and shrinks when the tangent turns.
//
// Along the curve, what the Jacobian's eigenvalues tell of the dynamics
// du/dt = F (the first unknowns differential, the rest algebraic): stability,
// and the special points between two steps, each located by a secant on its
// own test function along the curve until the parameter stops moving:
// turning points (the tangent's parameter component through zero), branch
// points (a real eigenvalue through zero where the curve goes on), Hopf
// points (a complex pair through the imaginary axis) and the points where an
// unknown that must stay non-negative passes zero, where the curve ends.
// A corner of the equations, where the tangent turns as far however short
// the step, is stepped over.
//
// Numerics only: it knows nothing of what F models.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace adm1::host {

struct BranchProblem {
  std::size_t size = 0;        // unknowns
  std::size_t continuous = 0;  // the first ones, with du/dt = F; the rest algebraic (F = 0)
  // F(u, lambda); false where it cannot be evaluated.
  std::function<bool(std::span<const double> u, double lambda, std::span<double> f)> residual;
  // dF/du at (u, lambda), column by column (size * size values); false where
  // it cannot be evaluated.
  std::function<bool(std::span<const double> u, double lambda, std::span<double> jacobian)>
      jacobian;
  // The typical size of each unknown, in its own unit (> 0), and the weight
  // of each residual (> 0): a residual times its weight is about the relative
  // change of its unknown that a Newton step would still make.
  std::vector<double> u_size;
  std::vector<double> f_weight;
  double lambda_size = 1.0;  // the typical size of the parameter (> 0)
  // Unknowns that must stay >= 0 (a population): the curve ends where one
  // passes zero, or comes down to round-off of its largest value. One that
  // has never been within a millionth of the largest of them is absent
  // (round-off on a curve where it is zero), and neither.
  struct Watched {
    std::size_t index = 0;
    std::string label;
  };
  std::vector<Watched> watched;
};

struct ArclengthOptions {
  double lambda_min = 0.0;  // the curve ends where lambda leaves [min, max]
  double lambda_max = 0.0;
  double tolerance = 1e-10;  // largest weighted residual accepted
  // Step lengths along the curve, in units of the unknowns' and the
  // parameter's sizes.
  double first_step = 0.02;
  double min_step = 1e-9;
  double max_step = 0.5;
  // The largest change of lambda in one step (0: no limit beyond max_step),
  // so that the curve is drawn finely enough along the parameter.
  double max_lambda_step = 0.0;
  double max_turn = 0.3;  // rad; a step whose tangent turns more is taken again, shorter
  int max_points = 10000;
  int max_newton_iterations = 12;
};

struct BranchPoint {
  double lambda = 0.0;
  double arclength = 0.0;  // along the curve, in the unknowns' and the parameter's sizes
  std::vector<double> u;
  // The largest real part of the eigenvalues (NaN when they could not be
  // computed), the number with a positive real part, and stable when all are
  // negative.
  double max_real_eigenvalue = 0.0;
  int unstable_modes = 0;
  bool stable = false;
  double dlambda_ds = 0.0;  // the tangent's parameter component (scaled)
};

enum class SpecialKind { turning_point, branch_point, hopf, washout };

struct SpecialPoint {
  SpecialKind kind = SpecialKind::turning_point;
  std::size_t point = 0;  // its index in Branch::points
  std::string label;      // "turning point", "washout of X", ...
  // The eigenvalue that crosses there: the real one nearest zero, or for a
  // Hopf point the complex one nearest the imaginary axis.
  std::complex<double> eigenvalue;
  double test_value = 0.0;  // the test function where the secant stopped
  int secant_iterations = 0;
};

struct Branch {
  std::vector<BranchPoint> points;
  std::vector<SpecialPoint> specials;  // in the order met
  std::string end;                     // why the trace stopped
  bool complete = false;  // stopped at the end of the range or at a washout, not for a failure
  long newton_iterations = 0;
  long rejected_steps = 0;
};

// The label of each kind ("turning point", "branch point", "Hopf point",
// "washout").
[[nodiscard]] std::string special_kind_name(SpecialKind kind);

// Traces from (u0, lambda0), which Newton's method first brings onto F = 0
// at lambda0, with lambda growing at the start when `increasing`. Throws
// std::invalid_argument for a problem or options out of shape; a start that
// is no solution ends the branch at once with the reason in `end`.
[[nodiscard]] Branch trace_branch(const BranchProblem& problem, std::span<const double> u0,
                                  double lambda0, bool increasing, const ArclengthOptions& options);

}  // namespace adm1::host
