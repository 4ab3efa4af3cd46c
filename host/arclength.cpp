#include "host/arclength.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "host/diagram_system.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A watched unknown this far below its largest value counts as zero, and
// one this far below the largest watched one as absent.
constexpr double kWashedOut = 1e-10;
constexpr double kPresent = 1e-6;
// The smallest size an unknown is measured by, against the largest.
constexpr double kSmallestSize = 1e-9;

void check(const BranchProblem& p, std::span<const double> u0, double lambda0,
           const ArclengthOptions& o) {
  const auto refuse = [](const std::string& what) {
    throw std::invalid_argument(fmt::format("branch tracing: {}", what));
  };
  if (p.size == 0) refuse("no unknowns");
  if (p.continuous > p.size) refuse("more continuous unknowns than unknowns");
  if (!p.residual || !p.jacobian) refuse("no residual or no Jacobian");
  if (u0.size() != p.size || p.u_size.size() != p.size || p.f_weight.size() != p.size) {
    refuse("the start, sizes and weights need one value per unknown");
  }
  const auto positive = [](double v) { return v > 0.0 && std::isfinite(v); };
  if (!std::all_of(p.u_size.begin(), p.u_size.end(), positive) ||
      !std::all_of(p.f_weight.begin(), p.f_weight.end(), positive) || !positive(p.lambda_size)) {
    refuse("sizes and weights must be finite and > 0");
  }
  for (const BranchProblem::Watched& w : p.watched) {
    if (w.index >= p.size) {
      refuse(fmt::format("watched unknown {} is beyond the unknowns", w.label));
    }
  }
  if (!(o.lambda_min <= lambda0 && lambda0 <= o.lambda_max)) {
    refuse(fmt::format("the start {} is outside the range [{}, {}]", number(lambda0),
                       number(o.lambda_min), number(o.lambda_max)));
  }
  if (!positive(o.tolerance) || !positive(o.first_step) || !positive(o.min_step) ||
      !positive(o.max_step) || !(o.max_lambda_step >= 0.0) || !positive(o.max_turn) ||
      o.max_points < 2 || o.max_newton_iterations < 1 || o.min_step > o.max_step) {
    refuse("step, tolerance or count options out of range");
  }
}

// What the eigenvalues and the tangent say at a point of the curve.
struct Analysis {
  VectorXd tangent;  // unit, scaled (unknowns, then parameter)
  std::vector<std::complex<double>> eigenvalues;
  bool has_eigenvalues = false;
  double max_real = kNaN;
  int unstable = 0;
  int unstable_complex = 0;
  bool negative_determinant = false;  // of the reduced Jacobian
  std::complex<double> nearest_zero_real = kNaN;
  std::complex<double> nearest_axis_complex = kNaN;
};

// The curve in scaled coordinates x = (u / u_size, lambda / lambda_size).
class Curve {
 public:
  Curve(const BranchProblem& p, const ArclengthOptions& o)
      : p_(p),
        o_(o),
        n_(static_cast<Index>(p.size)),
        size_(p.u_size),
        weight_(p.f_weight),
        u_(p.size),
        f_(p.size),
        f2_(p.size),
        jacobian_(p.size * p.size) {}

  [[nodiscard]] Index n() const { return n_; }
  [[nodiscard]] double lambda(const VectorXd& x) const { return x[n_] * p_.lambda_size; }
  [[nodiscard]] double unknown(const VectorXd& x, std::size_t i) const {
    return x[static_cast<Index>(i)] * size_[i];
  }

  // Each unknown measured again by its size at x, so that a state that
  // grows or shrinks by orders of magnitude along the curve keeps its weight
  // in the steps (its residual's weight follows); never below a thousandth
  // of its first size, nor below a billionth of the largest unknown, whose
  // round-off would swing the tangent about. The factors that take
  // coordinates of the old scale to the new, one per coordinate.
  VectorXd rescale(const VectorXd& x) {
    double largest = 0.0;
    for (std::size_t i = 0; i < p_.size; ++i) largest = std::max(largest, std::abs(unknown(x, i)));
    VectorXd factor = VectorXd::Ones(n_ + 1);
    for (std::size_t i = 0; i < p_.size; ++i) {
      const double size =
          std::max({std::abs(unknown(x, i)), 1e-3 * p_.u_size[i], kSmallestSize * largest});
      factor[static_cast<Index>(i)] = size_[i] / size;
      weight_[i] = p_.f_weight[i] * p_.u_size[i] / size;
      size_[i] = size;
    }
    return factor;
  }
  [[nodiscard]] std::vector<double> unknowns(const VectorXd& x) const {
    std::vector<double> u(p_.size);
    for (std::size_t i = 0; i < p_.size; ++i) u[i] = unknown(x, i);
    return u;
  }
  [[nodiscard]] long newton_iterations() const { return newton_iterations_; }

  // Newton's method on F(x) = 0 and c.(x - x_pred) = 0 from x_pred.
  std::optional<VectorXd> correct(const VectorXd& x_pred, const VectorXd& c, int* iterations) {
    VectorXd x = x_pred;
    VectorXd g(n_);
    if (!weighted_residual(x, g)) return std::nullopt;
    for (int k = 0; k < o_.max_newton_iterations; ++k) {
      ++newton_iterations_;
      if (iterations != nullptr) *iterations = k + 1;
      MatrixXd m(n_ + 1, n_ + 1);
      if (!matrix(x, g, m)) return std::nullopt;
      m.row(n_) = c.transpose();
      VectorXd rhs(n_ + 1);
      rhs.head(n_) = -g;
      rhs[n_] = -c.dot(x - x_pred);
      const VectorXd dx = m.partialPivLu().solve(rhs);
      if (!dx.allFinite()) return std::nullopt;
      // A step this long has left the neighbourhood where Newton's method
      // converges: the predictor was too far out.
      if (dx.lpNorm<Eigen::Infinity>() > 1e3) return std::nullopt;
      x += dx;
      if (!weighted_residual(x, g)) return std::nullopt;
      const double norm = g.lpNorm<Eigen::Infinity>();
      if (norm <= o_.tolerance) return x;
      // Round-off stops the residual a little above a tight tolerance once
      // the steps have stopped moving the point.
      if (dx.lpNorm<Eigen::Infinity>() <= 1e-13 && norm <= 1e3 * o_.tolerance) return x;
    }
    return std::nullopt;
  }

  // The tangent at x oriented along `previous`, and the spectrum there.
  std::optional<Analysis> analyse(const VectorXd& x, const VectorXd& previous) {
    VectorXd g(n_);
    if (!weighted_residual(x, g)) return std::nullopt;
    MatrixXd m(n_ + 1, n_ + 1);
    if (!matrix(x, g, m)) return std::nullopt;
    m.row(n_) = previous.transpose();
    VectorXd e = VectorXd::Zero(n_ + 1);
    e[n_] = 1.0;
    VectorXd t = m.fullPivLu().solve(e);
    if (!t.allFinite() || t.norm() == 0.0) return std::nullopt;
    t.normalize();
    if (t.dot(previous) < 0.0) t = -t;
    Analysis a;
    a.tangent = std::move(t);
    spectrum(a);
    return a;
  }

 private:
  bool weighted_residual(const VectorXd& x, VectorXd& g) {
    for (std::size_t i = 0; i < p_.size; ++i) u_[i] = unknown(x, i);
    if (!p_.residual(u_, lambda(x), f_)) return false;
    for (std::size_t i = 0; i < p_.size; ++i) g[static_cast<Index>(i)] = f_[i] * weight_[i];
    return true;
  }

  // [W J S, W dF/dlambda lambda_size] at x, in the first n rows of m, where
  // g is the weighted residual at x; the parameter column by central
  // differences. Leaves the unscaled Jacobian in jacobian_.
  bool matrix(const VectorXd& x, const VectorXd& g, MatrixXd& m) {
    for (std::size_t i = 0; i < p_.size; ++i) u_[i] = unknown(x, i);
    const double lam = lambda(x);
    if (!p_.jacobian(u_, lam, jacobian_)) return false;
    for (Index j = 0; j < n_; ++j) {
      for (Index i = 0; i < n_; ++i) {
        m(i, j) = jacobian_[static_cast<std::size_t>(j * n_ + i)] *
                  weight_[static_cast<std::size_t>(i)] * size_[static_cast<std::size_t>(j)];
      }
    }
    const double h = 1e-6 * std::max(std::abs(lam), p_.lambda_size);
    if (!p_.residual(u_, lam + h, f_) || !p_.residual(u_, lam - h, f2_)) {
      // One side may lie beyond where F exists (a parameter at zero).
      if (!p_.residual(u_, lam + h, f_)) return false;
      for (Index i = 0; i < n_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m(i, n_) = (f_[k] * weight_[k] - g[i]) / h * p_.lambda_size;
      }
      return true;
    }
    for (Index i = 0; i < n_; ++i) {
      const auto k = static_cast<std::size_t>(i);
      m(i, n_) = (f_[k] - f2_[k]) * weight_[k] / (2.0 * h) * p_.lambda_size;
    }
    return true;
  }

  // From the unscaled Jacobian of the last matrix() call.
  void spectrum(Analysis& a) const {
    const Eigen::Map<const MatrixXd> J(jacobian_.data(), n_, n_);
    const auto values = reduced_eigenvalues(J, p_.continuous);
    if (!values || values->empty()) return;
    a.eigenvalues = *values;
    a.has_eigenvalues = true;
    a.max_real = -std::numeric_limits<double>::infinity();
    double magnitude = 0.0;
    for (const std::complex<double>& v : a.eigenvalues)
      magnitude = std::max(magnitude, std::abs(v));
    // Eigenvalues whose imaginary part is round-off of the largest count as
    // real.
    const double real_below = 1e-12 * magnitude;
    int negative_reals = 0;
    for (const std::complex<double>& v : a.eigenvalues) {
      a.max_real = std::max(a.max_real, v.real());
      const bool complex = std::abs(v.imag()) > real_below;
      if (v.real() > 0.0) {
        ++a.unstable;
        if (complex) ++a.unstable_complex;
      }
      if (!complex) {
        if (v.real() < 0.0) ++negative_reals;
        if (std::isnan(a.nearest_zero_real.real()) ||
            std::abs(v.real()) < std::abs(a.nearest_zero_real.real())) {
          a.nearest_zero_real = {v.real(), 0.0};
        }
      } else if (v.imag() > 0.0 && (std::isnan(a.nearest_axis_complex.real()) ||
                                    std::abs(v.real()) < std::abs(a.nearest_axis_complex.real()))) {
        a.nearest_axis_complex = v;
      }
    }
    // Complex pairs contribute a positive factor to the determinant.
    a.negative_determinant = negative_reals % 2 == 1;
  }

  const BranchProblem& p_;
  const ArclengthOptions& o_;
  Index n_;
  std::vector<double> size_;    // of each unknown now
  std::vector<double> weight_;  // of each residual now
  std::vector<double> u_;
  std::vector<double> f_;
  std::vector<double> f2_;
  std::vector<double> jacobian_;
  long newton_iterations_ = 0;
};

struct Located {
  SpecialKind kind;
  std::string label;
  double sigma;  // along the step's tangent
  VectorXd x;
  Analysis analysis;
  double test_value;
  int iterations;
};

// One special point's test function along the curve.
struct Test {
  SpecialKind kind;
  std::string label;
  std::function<double(const VectorXd& x, const Analysis& a)> value;
};

class Tracer {
 public:
  Tracer(const BranchProblem& p, const ArclengthOptions& o) : p_(p), o_(o), curve_(p, o) {}

  Branch run(std::span<const double> u0, double lambda0, bool increasing) {
    const Index n = curve_.n();
    VectorXd x(n + 1);
    for (std::size_t i = 0; i < p_.size; ++i) x[static_cast<Index>(i)] = u0[i] / p_.u_size[i];
    x[n] = lambda0 / p_.lambda_size;
    VectorXd along_lambda = VectorXd::Zero(n + 1);
    along_lambda[n] = increasing ? 1.0 : -1.0;
    const std::optional<VectorXd> start = curve_.correct(x, along_lambda, nullptr);
    if (!start) {
      branch_.end =
          fmt::format("the start is no solution: Newton's method did not converge there at {}",
                      number(lambda0));
      return finish();
    }
    x = *start;
    std::optional<Analysis> a = curve_.analyse(x, along_lambda);
    if (!a) {
      branch_.end = "no tangent at the start: the Jacobian cannot be evaluated there";
      return finish();
    }
    add_point(x, *a);
    double h = o_.first_step;
    double last_turn = 0.0;  // rad, of the last step taken again for turning
    while (true) {
      if (o_.stop && o_.stop()) {
        branch_.end = fmt::format("stopped on request at {}", number(curve_.lambda(x)));
        branch_.stopped = true;
        return finish();
      }
      if (static_cast<int>(branch_.points.size()) >= o_.max_points) {
        branch_.end = fmt::format("stopped after {} points", branch_.points.size());
        return finish();
      }
      h = std::min(h, step_limit(*a));
      int iterations = 0;
      const std::optional<VectorXd> next =
          curve_.correct(x + h * a->tangent, a->tangent, &iterations);
      std::optional<Analysis> b;
      if (next) b = curve_.analyse(*next, a->tangent);
      const double turn = b ? std::acos(std::clamp(b->tangent.dot(a->tangent), -1.0, 1.0)) : 0.0;
      // On a smooth curve the tangent turns in proportion to the step; one
      // that turns as far after the step is halved is a kink of the
      // equations (a flow that switches off), which the step goes over,
      // unless it lands where a population has gone.
      const bool kink = last_turn > 0.0 && turn > 0.7 * last_turn && next && !collapses(x, *next);
      const bool turned = b && turn > o_.max_turn && !kink;
      if (turned) last_turn = turn;
      if (!next || !b || turned) {
        ++branch_.rejected_steps;
        h *= 0.5;
        if (h < o_.min_step) {
          branch_.end = fmt::format("the step fell below its smallest length at {} ({})",
                                    number(curve_.lambda(x)),
                                    next ? "the tangent turns too fast" : "Newton's method fails");
          return finish();
        }
        continue;
      }
      last_turn = 0.0;
      if (leaves_range(*next)) return end_at_range(x, *a, *next);
      if (specials_between(x, *a, h, *next, *b)) return finish();
      x = *next;
      a = std::move(b);
      add_point(x, *a);
      if (washed_out(x, *a)) return finish();
      const VectorXd factor = curve_.rescale(x);
      x = x.cwiseProduct(factor);
      last_x_ = last_x_.cwiseProduct(factor);
      a->tangent = a->tangent.cwiseProduct(factor).normalized();
      if (iterations <= 2) {
        h *= 2.0;
      } else if (iterations <= 4) {
        h *= 1.3;
      } else if (iterations >= 7) {
        h *= 0.5;
      }
      h = std::clamp(h, o_.min_step, o_.max_step);
    }
  }

 private:
  // The longest step the parameter's resolution allows.
  [[nodiscard]] double step_limit(const Analysis& a) const {
    double limit = o_.max_step;
    const double dmu = std::abs(a.tangent[curve_.n()]);
    if (o_.max_lambda_step > 0.0 && dmu > 0.0) {
      limit = std::min(limit, o_.max_lambda_step / p_.lambda_size / dmu);
    }
    return std::max(limit, o_.min_step);
  }

  [[nodiscard]] bool leaves_range(const VectorXd& x) const {
    const double lam = curve_.lambda(x);
    return lam > o_.lambda_max || lam < o_.lambda_min;
  }

  // The last point at the end of the range that the step crossed: F = 0 at
  // the bound itself, from the step's interpolation.
  Branch end_at_range(const VectorXd& from, const Analysis& a, const VectorXd& beyond) {
    const double lam_beyond = curve_.lambda(beyond);
    const double bound = lam_beyond > o_.lambda_max ? o_.lambda_max : o_.lambda_min;
    const double lam_from = curve_.lambda(from);
    const double share = (bound - lam_from) / (lam_beyond - lam_from);
    VectorXd guess = from + share * (beyond - from);
    guess[curve_.n()] = bound / p_.lambda_size;
    VectorXd fixed = VectorXd::Zero(curve_.n() + 1);
    fixed[curve_.n()] = 1.0;
    const std::optional<VectorXd> end = curve_.correct(guess, fixed, nullptr);
    std::optional<Analysis> b;
    if (end) b = curve_.analyse(*end, a.tangent);
    if (!end || !b) {
      branch_.end = fmt::format("Newton's method fails at the end of the range, {}", number(bound));
      return finish();
    }
    // A special point before the bound still counts.
    const double sigma = a.tangent.dot(*end - from);
    if (specials_between(from, a, sigma, *end, *b)) return finish();
    add_point(*end, *b);
    branch_.end = fmt::format("reached the end of the range at {}", number(bound));
    branch_.complete = true;
    return finish();
  }

  // Locates what changed between a (at x) and b (at y, sigma_b along a's
  // tangent), adds each located point in order, and true when one of them
  // ends the curve.
  bool specials_between(const VectorXd& x, const Analysis& a, double sigma_b, const VectorXd& y,
                        const Analysis& b) {
    std::vector<Test> tests;
    const Index n = curve_.n();
    const bool turns = (a.tangent[n] > 0.0) != (b.tangent[n] > 0.0);
    if (turns) {
      tests.push_back({SpecialKind::turning_point, special_kind_name(SpecialKind::turning_point),
                       [n](const VectorXd&, const Analysis& s) { return s.tangent[n]; }});
    }
    if (a.has_eigenvalues && b.has_eigenvalues) {
      if (!turns && a.negative_determinant != b.negative_determinant) {
        tests.push_back(
            {SpecialKind::branch_point, special_kind_name(SpecialKind::branch_point),
             [](const VectorXd&, const Analysis& s) { return s.nearest_zero_real.real(); }});
      }
      if (a.unstable_complex != b.unstable_complex) {
        tests.push_back(
            {SpecialKind::hopf, special_kind_name(SpecialKind::hopf),
             [](const VectorXd&, const Analysis& s) { return s.nearest_axis_complex.real(); }});
      }
    }
    for (std::size_t k = 0; k < p_.watched.size(); ++k) {
      const BranchProblem::Watched& w = p_.watched[k];
      const auto i = static_cast<Index>(w.index);
      if (present_[k] && x[i] > 0.0 && y[i] < 0.0) {
        tests.push_back({SpecialKind::washout,
                         fmt::format("{} of {}", special_kind_name(SpecialKind::washout), w.label),
                         [i](const VectorXd& at, const Analysis&) { return at[i]; }});
      }
    }
    std::vector<Located> found;
    for (const Test& test : tests) {
      if (std::optional<Located> l = locate(test, x, a, sigma_b, y, b))
        found.push_back(std::move(*l));
    }
    std::sort(found.begin(), found.end(),
              [](const Located& l, const Located& r) { return l.sigma < r.sigma; });
    // Where a population passes zero it crosses the curve on which it is
    // zero: that branch point is the washout itself.
    double washout_at = std::numeric_limits<double>::infinity();
    for (const Located& l : found) {
      if (l.kind == SpecialKind::washout) washout_at = std::min(washout_at, l.sigma);
    }
    for (const Located& l : found) {
      if (l.sigma > washout_at) break;
      if (l.kind == SpecialKind::branch_point &&
          std::abs(l.sigma - washout_at) <= 1e-6 * std::abs(sigma_b)) {
        continue;
      }
      add_point(l.x, l.analysis);
      SpecialPoint s;
      s.kind = l.kind;
      s.point = branch_.points.size() - 1;
      s.label = l.label;
      s.eigenvalue = l.kind == SpecialKind::hopf ? l.analysis.nearest_axis_complex
                                                 : l.analysis.nearest_zero_real;
      s.test_value = l.test_value;
      s.secant_iterations = l.iterations;
      branch_.specials.push_back(std::move(s));
      if (l.kind == SpecialKind::washout) {
        branch_.end = fmt::format("{} at {}", l.label, number(curve_.lambda(l.x)));
        branch_.complete = true;
        return true;
      }
    }
    return false;
  }

  // Whether a present watched unknown falls to a thousandth or less from x
  // to y: a step onto the curve on which it is zero, not over a kink.
  [[nodiscard]] bool collapses(const VectorXd& x, const VectorXd& y) const {
    for (std::size_t k = 0; k < p_.watched.size(); ++k) {
      const auto i = static_cast<Index>(p_.watched[k].index);
      if (present_[k] && x[i] > 0.0 && y[i] < 1e-3 * x[i]) return true;
    }
    return false;
  }

  // Where the curve meets the curve on which a watched unknown is zero, the
  // two cross and Newton's method on either slows down: the steps shrink
  // towards the crossing and need not pass it. A watched unknown that has
  // come down to round-off of its largest value, still falling, is there.
  bool washed_out(const VectorXd& x, const Analysis& a) {
    for (std::size_t k = 0; k < p_.watched.size(); ++k) {
      const BranchProblem::Watched& w = p_.watched[k];
      const auto i = static_cast<Index>(w.index);
      const double value = curve_.unknown(x, w.index);
      if (present_[k] && value > 0.0 && value <= kWashedOut * peak_[k] && a.tangent[i] < 0.0) {
        // The steps that crept up on it are this point to the parameter's
        // precision, their stability round-off of a zero eigenvalue.
        const double lam = curve_.lambda(x);
        const double precision = 1e-9 * std::max(std::abs(lam), p_.lambda_size);
        while (branch_.points.size() >= 3 &&
               std::abs(branch_.points[branch_.points.size() - 2].lambda - lam) <= precision) {
          branch_.points.erase(branch_.points.end() - 2);
        }
        SpecialPoint s;
        s.kind = SpecialKind::washout;
        s.point = branch_.points.size() - 1;
        s.label = fmt::format("{} of {}", special_kind_name(SpecialKind::washout), w.label);
        s.eigenvalue = a.nearest_zero_real;
        s.test_value = value / p_.u_size[w.index];
        branch_.specials.push_back(s);
        branch_.end = fmt::format("{} at {}", s.label, number(curve_.lambda(x)));
        branch_.complete = true;
        return true;
      }
    }
    return false;
  }

  // A secant on the test function along a's tangent, kept within the
  // bracket (the Illinois rule), until the parameter stops moving.
  std::optional<Located> locate(const Test& test, const VectorXd& x, const Analysis& a,
                                double sigma_b, const VectorXd& y, const Analysis& b) {
    double s0 = 0.0;
    double g0 = test.value(x, a);
    double s1 = sigma_b;
    double g1 = test.value(y, b);
    if (!(std::isfinite(g0) && std::isfinite(g1)) || (g0 > 0.0) == (g1 > 0.0)) return std::nullopt;
    // A test function that jumps across zero (an eigenvalue that another
    // takes over from) leaves the secant short of zero: no point is there.
    const double accepted = 1e-4 * std::max(std::abs(g0), std::abs(g1));
    VectorXd best = y;
    Analysis best_analysis = b;
    double best_g = g1;
    double best_s = s1;
    double previous_lambda = curve_.lambda(y);
    constexpr int kMaxIterations = 60;
    for (int k = 1; k <= kMaxIterations; ++k) {
      const double s = s1 - g1 * (s1 - s0) / (g1 - g0);
      const std::optional<VectorXd> at = curve_.correct(x + s * a.tangent, a.tangent, nullptr);
      if (!at) return std::nullopt;
      const std::optional<Analysis> an = curve_.analyse(*at, a.tangent);
      if (!an) return std::nullopt;
      const double g = test.value(*at, *an);
      if (!std::isfinite(g)) return std::nullopt;
      best = *at;
      best_analysis = *an;
      best_g = g;
      best_s = s;
      const double lam = curve_.lambda(*at);
      const double precision = 1e-12 * std::max(std::abs(lam), p_.lambda_size);
      const bool settled = std::abs(lam - previous_lambda) <= precision &&
                           std::abs(s - s1) <= 1e-9 * std::abs(sigma_b);
      if (g == 0.0 || settled) {
        if (std::abs(g) > accepted) return std::nullopt;
        return Located{test.kind, test.label, best_s, best, best_analysis, best_g, k};
      }
      previous_lambda = lam;
      if ((g > 0.0) == (g1 > 0.0)) {
        g0 *= 0.5;  // Illinois: the end that stays is pulled in
      } else {
        s0 = s1;
        g0 = g1;
      }
      s1 = s;
      g1 = g;
    }
    if (std::abs(best_g) > accepted) return std::nullopt;
    return Located{test.kind, test.label, best_s, best, best_analysis, best_g, kMaxIterations};
  }

  // A watched unknown is present once it is within a millionth of the
  // largest of them: one that is round-off on a curve where it is zero
  // neither washes out nor passes zero.
  void note_present(const VectorXd& x) {
    if (present_.empty()) {
      present_.assign(p_.watched.size(), false);
      peak_.assign(p_.watched.size(), 0.0);
    }
    double largest = 0.0;
    for (const BranchProblem::Watched& w : p_.watched) {
      largest = std::max(largest, curve_.unknown(x, w.index));
    }
    for (std::size_t k = 0; k < p_.watched.size(); ++k) {
      const double value = curve_.unknown(x, p_.watched[k].index);
      if (value > 0.0 && value >= kPresent * largest) present_[k] = true;
      peak_[k] = std::max(peak_[k], value);
    }
  }

  void add_point(const VectorXd& x, const Analysis& a) {
    note_present(x);
    BranchPoint point;
    point.lambda = curve_.lambda(x);
    if (!branch_.points.empty()) {
      arclength_ += (x - last_x_).norm();
    }
    last_x_ = x;
    point.arclength = arclength_;
    point.u = curve_.unknowns(x);
    point.max_real_eigenvalue = a.has_eigenvalues ? a.max_real : kNaN;
    point.unstable_modes = a.unstable;
    point.stable = a.has_eigenvalues && a.max_real < 0.0;
    point.dlambda_ds = a.tangent[curve_.n()];
    branch_.points.push_back(std::move(point));
  }

  Branch finish() {
    branch_.newton_iterations = curve_.newton_iterations();
    return std::move(branch_);
  }

  const BranchProblem& p_;
  const ArclengthOptions& o_;
  Curve curve_;
  Branch branch_;
  VectorXd last_x_;
  double arclength_ = 0.0;
  std::vector<bool> present_;  // per watched unknown
  std::vector<double> peak_;   // its largest value so far
};

}  // namespace

std::string special_kind_name(SpecialKind kind) {
  switch (kind) {
    case SpecialKind::turning_point:
      return "turning point";
    case SpecialKind::branch_point:
      return "branch point";
    case SpecialKind::hopf:
      return "Hopf point";
    case SpecialKind::washout:
      return "washout";
  }
  return "special point";
}

Branch trace_branch(const BranchProblem& problem, std::span<const double> u0, double lambda0,
                    bool increasing, const ArclengthOptions& options) {
  check(problem, u0, lambda0, options);
  Tracer tracer(problem, options);
  return tracer.run(u0, lambda0, increasing);
}

}  // namespace adm1::host
