// The compiled form of a diagram for one run: the calling order, each block's
// resolved sample time, where every input element comes from and where each
// block's continuous states sit in the integrator's vector. Compiling is where
// a diagram that cannot run is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/diagram.hpp"
#include "host/watch.hpp"

namespace adm1::host {

// Output elements [from, from + width) of a node feed input elements
// [to_element, to_element + width) of the block.
struct InputSegment {
  const double* from = nullptr;
  std::size_t to_element = 0;
  std::size_t width = 0;
};

struct ScheduledBlock {
  std::string label;
  BlockInstance* instance = nullptr;
  std::vector<InputSegment> inputs;
  std::size_t state_offset = 0;  // first element in the integrator's vector
  double period = 0.0;           // resolved sample time; 0 is continuous
  bool inherited = false;        // declared -1, resolved from its drivers
  bool updates = false;          // has discrete states and an update callback
  // Its outputs reach the input of a block with continuous states, directly
  // or through blocks with direct feedthrough: a trial point needs them.
  bool feeds_derivatives = false;
};

class Schedule {
 public:
  // Throws std::runtime_error naming what stops the diagram from running: a
  // wire to a missing node or beyond a port, an input element unconnected or
  // driven twice, an algebraic loop, a sample time this host cannot run.
  explicit Schedule(Diagram& diagram);

  // Blocks in calling order: those without direct feedthrough first, then the
  // others after every block that drives them.
  [[nodiscard]] std::span<const ScheduledBlock> order() const { return order_; }
  [[nodiscard]] std::size_t continuous_size() const { return continuous_size_; }
  // Why the blocks' own Jacobians do not make the diagram's Newton matrix,
  // or nothing when they do: a block without one, or wires that carry
  // continuous states (through a block's output, and any feedthrough blocks
  // after it) into the input of a block with continuous states and, through
  // any chain of such couplings, back again. Couplings in one direction only
  // (units in series) are terms no block's Jacobian holds, left out of the
  // matrix (jacobian_couplings_dropped()): they make it block lower
  // triangular, and its diagonal blocks still make Newton's iteration
  // converge. Discrete states are held between major steps, so wires from
  // blocks that only have those couple nothing.
  [[nodiscard]] const std::optional<std::string>& jacobian_unavailable() const {
    return jacobian_unavailable_;
  }
  [[nodiscard]] bool jacobian_couplings_dropped() const { return jacobian_couplings_dropped_; }
  // Every source's breakpoints, sorted, without repeats.
  [[nodiscard]] std::vector<double> breakpoints() const;
  // The label of the source with the breakpoint nearest to t, for messages.
  [[nodiscard]] std::string breakpoint_source(double t) const;

  // Points each block's continuous states and derivatives at its slice of
  // the given vectors (continuous_size() elements each).
  void bind_continuous(double* states, double* derivatives);
  // Hands each block its own storage again, holding the current states, so
  // that the blocks stay readable after the integrator's vectors are gone.
  void release_continuous();

  void initialize_conditions();
  // Sources, then inputs and outputs of every block in calling order. With
  // `before_jump`, the sources give their values from just before t, where
  // they may jump.
  void outputs_pass(double t, bool before_jump = false);
  // The outputs pass at a trial point of the integrator: sources, then only
  // the blocks whose outputs the derivatives read (feeds_derivatives), since
  // nothing else sees outputs between major steps.
  void trial_outputs_pass(double t, bool before_jump = false);
  // After an outputs pass: derivatives of the blocks with continuous states.
  void derivatives_pass(double t);
  // After an outputs pass: the Jacobians of the blocks with continuous
  // states, each at its current input (see continuous_coupling()).
  void jacobian_pass(double t);
  // After an outputs pass: updates of the blocks with discrete states.
  void update_pass(double t);
  void terminate();

  // How messages name the elements of the blocks' vectors; by index unless
  // set.
  void name_elements(decltype(Watch::element_name) names) { names_ = std::move(names); }

  // The first state or derivative that is not a finite number, as a message
  // naming the block, the element and the time; nothing if all are finite.
  [[nodiscard]] std::optional<std::string> non_finite_continuous(double t) const;
  [[nodiscard]] std::optional<std::string> non_finite_derivative(double t) const;
  [[nodiscard]] std::optional<std::string> non_finite_discrete(double t) const;

 private:
  struct SourceSlot {
    const Source* source = nullptr;
    std::vector<double> values;
  };

  std::vector<SourceSlot> sources_;
  std::vector<ScheduledBlock> order_;
  std::size_t continuous_size_ = 0;
  std::optional<std::string> jacobian_unavailable_;
  bool jacobian_couplings_dropped_ = false;
  decltype(Watch::element_name) names_;
};

}  // namespace adm1::host
