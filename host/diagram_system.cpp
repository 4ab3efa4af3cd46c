/*
 * Turns a diagram into a function of one vector of unknowns and supplies the Jacobian, scaling and
 * eigenvalues for Newton's method and stability. An evaluation writes the vector into the blocks
 * with set, then runs the schedule's passes at the fixed time t_. The blocks and the two bound
 * vectors are shared, mutable state, left at the point last tried. jacobian picks the blocks' own
 * derivatives or difference quotients; moving_unknowns and scaling work on such a matrix, and
 * reduced_eigenvalues expects its continuous unknowns first.
 */
#include "host/diagram_system.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace adm1::host {

DiagramSystem::DiagramSystem(Diagram& diagram, double t) : schedule_(diagram), t_(t) {
  continuous_ = schedule_.continuous_size();
  states_.assign(continuous_, 0.0);
  derivatives_.assign(continuous_, 0.0);
  std::size_t offset = continuous_;
  for (const ScheduledBlock& b : schedule_.order()) {
    if (!b.updates) continue;
    const std::size_t width = b.instance->disc_states().size();
    discrete_.push_back({b.instance, offset, width});
    offset += width;
  }
  size_ = offset;
  // The schedule works on these addresses from here on, so neither vector may be resized or
  // replaced; set copies into states_ for that reason.
  schedule_.bind_continuous(states_.data(), derivatives_.data());
}

// The body runs before the members are destroyed, so the schedule lets go of states_ and
// derivatives_ while both still exist.
DiagramSystem::~DiagramSystem() {
  schedule_.release_continuous();
  schedule_.terminate();
}

std::optional<std::pair<std::size_t, std::size_t>> DiagramSystem::continuous_states_of(
    const std::string& label) const {
  for (const ScheduledBlock& b : schedule_.order()) {
    if (b.label == label) {
      return std::pair{b.state_offset,
                       static_cast<std::size_t>(b.instance->sizes().num_cont_states)};
    }
  }
  return std::nullopt;
}

std::vector<double> DiagramSystem::start() {
  schedule_.initialize_conditions();
  std::vector<double> u(size_);
  std::copy(states_.begin(), states_.end(), u.begin());
  for (const Slice& d : discrete_) {
    const std::span<const double> x = d.block->disc_states();
    std::copy(x.begin(), x.end(), u.begin() + static_cast<std::ptrdiff_t>(d.offset));
  }
  return u;
}

bool DiagramSystem::residual(std::span<const double> u, std::span<double> f) {
  ++evaluations_;
  try {
    set(u);
    schedule_.outputs_pass(t_);
    schedule_.derivatives_pass(t_);
    std::copy(derivatives_.begin(), derivatives_.end(), f.begin());
    // The update comes last because it overwrites the discrete states from which outputs and
    // derivatives were computed. A state of 3 that the update turns into 3.5 gives a residual of
    // 0.5; the next set puts a trial value back.
    schedule_.update_pass(t_);
    for (const Slice& d : discrete_) {
      const std::span<const double> x = d.block->disc_states();
      for (std::size_t i = 0; i < d.width; ++i) f[d.offset + i] = x[i] - u[d.offset + i];
    }
  } catch (const std::exception&) {
    return false;
  }
  return std::all_of(f.begin(), f.end(), [](double v) { return std::isfinite(v); });
}

bool DiagramSystem::has_exact_jacobian() const {
  return discrete_.empty() && !schedule_.jacobian_unavailable().has_value();
}

// Newton's matrix for a steady state is the Jacobian itself, so where units
// in series couple their states through wires, the terms outside the
// diagonal blocks come from forward differences: they pass through the
// wires' concentrations and flows, which are gentle, while the stiff terms
// inside a block (fast ion equilibria, say) keep the block's exact values,
// which differences of the whole system would blur.
bool DiagramSystem::exact_jacobian(std::span<const double> u, Eigen::MatrixXd& J) {
  if (!block_jacobians(u, J)) return false;
  if (!schedule_.jacobian_couplings_dropped()) return true;
  return add_couplings(u, J);
}

bool DiagramSystem::add_couplings(std::span<const double> u, Eigen::MatrixXd& J) {
  // Maps each continuous state to a running number of its block, so the loop below can tell an
  // entry within a block, which stays exact, from a coupling.
  std::vector<std::size_t> block_of(continuous_, 0);
  std::size_t k = 0;
  for (const ScheduledBlock& b : schedule_.order()) {
    const auto n = static_cast<std::size_t>(b.instance->sizes().num_cont_states);
    for (std::size_t i = 0; i < n; ++i) block_of[b.state_offset + i] = k;
    if (n > 0) ++k;
  }
  std::vector<double> v(u.begin(), u.end());
  std::vector<double> f0(size_);
  std::vector<double> plus(size_);
  if (!residual(v, f0)) return false;
  const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
  // Upward only, as the differences of jacobian(): blocks commonly treat
  // negative values as zero.
  constexpr double kSmallest = 1e-8;
  for (std::size_t j = 0; j < continuous_; ++j) {
    v[j] = u[j] + root_eps * std::max(std::abs(u[j]), kSmallest);
    // Dividing by the difference actually stored leaves out the rounding of the sum. From a state
    // of 2 the step is about 3e-8; from 0 it is about 1.5e-16.
    const double h = v[j] - u[j];
    const bool ok = residual(v, plus);
    v[j] = u[j];
    if (!ok) return false;
    for (std::size_t i = 0; i < continuous_; ++i) {
      if (block_of[i] == block_of[j]) continue;
      J(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = (plus[i] - f0[i]) / h;
    }
  }
  // The blocks are left at u, as the Jacobian pass left them.
  if (!residual(v, f0)) return false;
  return J.allFinite();
}

bool DiagramSystem::block_jacobians(std::span<const double> u, Eigen::MatrixXd& J) {
  try {
    set(u);
    schedule_.outputs_pass(t_);
    schedule_.jacobian_pass(t_);
  } catch (const std::exception&) {
    return false;
  }
  // Zeroed first, since the blocks' views fill only the diagonal blocks and what lies between them
  // must read as zero until add_couplings writes it.
  J.setZero(static_cast<Eigen::Index>(size_), static_cast<Eigen::Index>(size_));
  for (const ScheduledBlock& b : schedule_.order()) {
    if (b.instance->sizes().num_cont_states == 0) continue;
    const BlockInstance::SparseView m = b.instance->jacobian_view();
    const auto offset = static_cast<Eigen::Index>(b.state_offset);
    for (std::size_t column = 0; column + 1 < m.jc.size(); ++column) {
      for (auto k = static_cast<std::size_t>(m.jc[column]);
           k < static_cast<std::size_t>(m.jc[column + 1]); ++k) {
        J(offset + m.ir[k], offset + static_cast<Eigen::Index>(column)) = m.pr[k];
      }
    }
  }
  return J.allFinite();
}

// Unlike residual, lets a block's exception through and does not count as an evaluation.
void DiagramSystem::settle_at(std::span<const double> u) {
  set(u);
  schedule_.outputs_pass(t_);
}

void DiagramSystem::set(std::span<const double> u) {
  std::copy_n(u.begin(), continuous_, states_.begin());
  for (const Slice& d : discrete_) {
    const std::span<double> x = d.block->disc_states();
    std::copy_n(u.begin() + static_cast<std::ptrdiff_t>(d.offset), d.width, x.begin());
  }
}

// Upward only: blocks commonly treat negative values as zero and switch
// flows on at a threshold, and a quotient across such a kink describes
// neither side.
std::optional<Eigen::MatrixXd> jacobian(DiagramSystem& system, std::span<const double> u,
                                        std::span<const double> f0, std::span<const double> scale) {
  const std::size_t n = u.size();
  Eigen::MatrixXd J(n, n);
  if (system.has_exact_jacobian()) {
    if (!system.exact_jacobian(u, J)) return std::nullopt;
    return J;
  }
  std::vector<double> v(u.begin(), u.end());
  std::vector<double> plus(n);
  const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
  // One residual per column. The blocks end at the last stepped point with an update run, so a
  // caller that needs them at u has to call settle_at.
  for (std::size_t j = 0; j < n; ++j) {
    v[j] = u[j] + root_eps * std::max(std::abs(u[j]), scale[j]);
    const double h = v[j] - u[j];  // the step as represented
    if (!system.residual(v, plus)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      J(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = (plus[i] - f0[i]) / h;
    }
    v[j] = u[j];
  }
  return J;
}

std::vector<std::size_t> moving_unknowns(std::span<const double> f, const Eigen::MatrixXd& J) {
  std::vector<std::size_t> moving;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Both tests are exact, with no tolerance. An unknown with f = 0 still counts when its row has
    // a single nonzero entry, because another unknown can set it moving.
    if (f[i] != 0.0 || J.row(static_cast<Eigen::Index>(i)).cwiseAbs().maxCoeff() != 0.0) {
      moving.push_back(i);
    }
  }
  return moving;
}

Scaling scaling(std::span<const double> u, std::span<const double> f, const Eigen::MatrixXd& J,
                const std::vector<std::size_t>& moving, double zero_scale) {
  std::vector<double> rates;
  for (const std::size_t i : moving) {
    rates.push_back(std::abs(J(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i))));
  }
  double median_rate = 1e-300;
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2),
                     rates.end());
    median_rate = std::max(rates[rates.size() / 2], 1e-300);
  }
  const std::size_t n = u.size();
  Scaling s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<Eigen::Index>(i);
    // With rates 0.1, 5 and 1000 the median lifts the first to 5 and leaves the others. A state at
    // 0 with residual 2 and rate 5 then gets scale 0.4 and f_scale 0.5, so its weighed residual is
    // 1.
    const double rate = std::max(std::abs(J(k, k)), median_rate);
    s.scale[i] = std::max({std::abs(u[i]), std::abs(f[i]) / rate, zero_scale});
    s.u_scale[i] = 1.0 / s.scale[i];
    s.f_scale[i] = 1.0 / (s.scale[i] * rate);
  }
  return s;
}

namespace {

// A diagonal similarity in powers of two that makes each row and column of
// `a` alike in size (Parlett and Reinsch): the eigenvalues stay exactly as
// they were, and the small ones are no longer lost in the round-off of
// very fast ones.
void balance(Eigen::MatrixXd& a) {
  const Eigen::Index n = a.rows();
  constexpr int kMaxSweeps = 100;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool done = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (Eigen::Index j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::abs(a(j, i));
        r += std::abs(a(i, j));
      }
      // With a zero sum, one of the loops below would never end, as multiplying or dividing zero
      // by 4 leaves it zero.
      if (c == 0.0 || r == 0.0) continue;
      const double sum = c + r;
      double f = 1.0;
      // c changes by f squared so that it can be compared with the unchanged r. With c = 1 and r =
      // 100, f reaches 8 and c 64; (64 + 100) / 8 = 20.5 is the new sum, 8 for the column and 12.5
      // for the row, well under 101.
      while (c < r / 2.0) {
        f *= 2.0;
        c *= 4.0;
      }
      while (c >= r * 2.0) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < 0.95 * sum) {
        done = false;
        a.row(i) /= f;
        a.col(i) *= f;
      }
    }
    if (done) return;
  }
}

}  // namespace

std::optional<std::vector<std::complex<double>>> reduced_eigenvalues(const Eigen::MatrixXd& J,
                                                                     std::size_t continuous) {
  const auto c = static_cast<Eigen::Index>(continuous);
  const Eigen::Index a = J.rows() - c;
  if (c == 0) return std::vector<std::complex<double>>{};
  Eigen::MatrixXd reduced = J.topLeftCorner(c, c);
  if (a > 0) {
    const Eigen::FullPivLU<Eigen::MatrixXd> lu(J.bottomRightCorner(a, a));
    if (!lu.isInvertible()) return std::nullopt;
    // Algebraic unknowns follow the continuous ones at once, which can change stability: for rows
    // (-1, 2) and (3, -4) with one unknown of each kind, -1 - 2 * (-1/4) * 3 = 0.5, a growing mode
    // although both diagonal entries are negative.
    reduced -= J.topRightCorner(c, a) * lu.solve(J.bottomLeftCorner(a, c));
  }
  balance(reduced);
  const Eigen::EigenSolver<Eigen::MatrixXd> eigen(reduced, false);
  if (eigen.info() != Eigen::Success) return std::nullopt;
  std::vector<std::complex<double>> values(static_cast<std::size_t>(c));
  for (Eigen::Index i = 0; i < c; ++i) values[static_cast<std::size_t>(i)] = eigen.eigenvalues()[i];
  return values;
}

}  // namespace adm1::host
