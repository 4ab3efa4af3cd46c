// A diagram as a system of equations F(u) = 0 over every unknown, what the
// steady-state solver and the branch tracer share: the continuous states
// first, in the integrator's order, then the discrete states of each updating
// block in calling order. The residual of a continuous state is its
// derivative; that of a discrete state, what one update makes of it minus
// itself. Internal to the host (its interface is Eigen's).
#pragma once

#include <Eigen/Dense>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/diagram.hpp"
#include "host/schedule.hpp"

namespace adm1::host {

// Whatever ends the use of the system, the blocks keep the last states set
// and are terminated.
class DiagramSystem {
 public:
  DiagramSystem(Diagram& diagram, double t);
  DiagramSystem(const DiagramSystem&) = delete;
  DiagramSystem& operator=(const DiagramSystem&) = delete;
  ~DiagramSystem();

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t continuous() const { return continuous_; }
  [[nodiscard]] long evaluations() const { return evaluations_; }

  // Where block `label`'s continuous states begin among the unknowns, and
  // how many it has; nothing for a block that is not in the diagram.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> continuous_states_of(
      const std::string& label) const;

  // The initial conditions as the unknowns' start.
  std::vector<double> start();

  // F(u); false when a block throws or a value is not finite.
  bool residual(std::span<const double> u, std::span<double> f);

  // The blocks' own Jacobians make the system's when there are no discrete
  // unknowns (an update offers none) and they make the diagram's, up to the
  // couplings of units in series (Schedule::jacobian_couplings_dropped()).
  [[nodiscard]] bool has_exact_jacobian() const;

  // dF/du at u from the blocks' Jacobians, each one diagonal block of J, and
  // the couplings of units in series by differences; false when a block
  // throws or an entry is not finite.
  bool exact_jacobian(std::span<const double> u, Eigen::MatrixXd& J);

  // The blocks at u, with their outputs computed there and no update run.
  void settle_at(std::span<const double> u);

 private:
  bool block_jacobians(std::span<const double> u, Eigen::MatrixXd& J);
  bool add_couplings(std::span<const double> u, Eigen::MatrixXd& J);

  struct Slice {
    BlockInstance* block;
    std::size_t offset;
    std::size_t width;
  };

  void set(std::span<const double> u);

  Schedule schedule_;
  double t_;
  std::size_t continuous_ = 0;
  std::size_t size_ = 0;
  std::vector<double> states_;
  std::vector<double> derivatives_;
  std::vector<Slice> discrete_;
  long evaluations_ = 0;
};

// dF/du at u: the blocks' own where they make it, else forward difference
// quotients column by column, each column's step `scale` times the root of
// the machine epsilon at least. `f0` is F(u).
std::optional<Eigen::MatrixXd> jacobian(DiagramSystem& system, std::span<const double> u,
                                        std::span<const double> f0, std::span<const double> scale);

// The unknowns that move: those whose residual is not zero or whose row of
// J is not zero. The others neither change nor are solved for (and would make
// the Newton matrix singular).
std::vector<std::size_t> moving_unknowns(std::span<const double> f, const Eigen::MatrixXd& J);

// How each unknown and its residual are weighed: the unknown by its size,
// the residual also by the rate at which its own state relaxes (its
// diagonal), so that stiff and slow states weigh alike; a state that barely
// relaxes on its own (a growing population's) counts the median rate of the
// moving unknowns. A state's size is its value at u, or the length of the
// step that its residual asks for if that is larger (a state at zero), and
// never below `zero_scale`.
struct Scaling {
  std::vector<double> scale;    // per unknown, in its unit
  std::vector<double> u_scale;  // 1 / scale
  std::vector<double> f_scale;  // 1 / (scale * rate)
};
Scaling scaling(std::span<const double> u, std::span<const double> f, const Eigen::MatrixXd& J,
                const std::vector<std::size_t>& moving, double zero_scale);

// The eigenvalues of the continuous unknowns' Jacobian with the algebraic
// ones eliminated, J_cc - J_ca J_aa^-1 J_ac, where the first `continuous`
// rows and columns of J are the continuous unknowns', computed on the
// matrix balanced by a diagonal similarity. Nothing when the algebraic block
// is singular or the eigenvalues do not converge.
std::optional<std::vector<std::complex<double>>> reduced_eigenvalues(const Eigen::MatrixXd& J,
                                                                     std::size_t continuous);

}  // namespace adm1::host
