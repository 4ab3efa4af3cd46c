// One block of a diagram: a bound plug-in with its block parameters, states
// and port buffers, driven through the host's callbacks. The instance owns
// every array its block context points to.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "block_interface/block_table.hpp"
#include "block_interface/invoke.hpp"
#include "host/plugin.hpp"

namespace adm1::host {

// The most states, port elements or Jacobian non-zeros a block may declare:
// far above any digester's, and small enough that what the host allocates
// for them (a few arrays of doubles each) is never the gigabytes a corrupt or
// hostile declaration would ask for.
inline constexpr long long kMostBlockElements = 1LL << 20;

class BlockInstance {
 public:
  // Validates the block parameters against what the plug-in requires (count,
  // class, element counts) before the first callback, then runs the sizes and
  // sample-time callbacks. Throws std::runtime_error naming the block, the
  // parameter and the problem.
  BlockInstance(std::shared_ptr<const Plugin> plugin, std::vector<mxArray> params);
  BlockInstance(const BlockInstance&) = delete;
  BlockInstance& operator=(const BlockInstance&) = delete;
  BlockInstance(BlockInstance&&) = delete;
  BlockInstance& operator=(BlockInstance&&) = delete;
  ~BlockInstance() = default;

  [[nodiscard]] const std::string& name() const { return plugin_->name(); }
  [[nodiscard]] const block_interface::BlockTable& table() const { return plugin_->table(); }
  [[nodiscard]] const SimSizes& sizes() const { return context_.sizes; }
  [[nodiscard]] double sample_period() const { return context_.sample_period; }
  [[nodiscard]] double sample_offset() const { return context_.sample_offset; }
  [[nodiscard]] bool direct_feedthrough() const { return context_.sizes.direct_feedthrough != 0; }
  [[nodiscard]] bool has_update() const { return block_interface::has_update(table()); }
  [[nodiscard]] bool has_derivatives() const { return block_interface::has_derivatives(table()); }
  // A block offers a Jacobian when it declares non-zeros and has the callback.
  [[nodiscard]] bool offers_jacobian() const { return context_.sizes.jacobian_nz_max > 0; }

  // The host's callbacks, in its calling order.
  void initialize_conditions();
  void outputs(double t);
  void update(double t);
  void derivatives(double t);
  // The block's Jacobian at its bound states and current input, checked
  // against the contract and against the structure of the run's first
  // evaluation; throws std::runtime_error naming the block otherwise.
  void jacobian(double t);
  void terminate();

  // The matrix of the last jacobian() call, compressed by columns.
  struct SparseView {
    std::span<const int_T> jc;   // n + 1 column starts
    std::span<const int_T> ir;   // jc[n] row indices
    std::span<const double> pr;  // jc[n] values
    // Every column stores its diagonal entry: found once, as the structure
    // is the run's first at every call.
    bool stores_diagonal = false;
  };
  [[nodiscard]] SparseView jacobian_view() const;

  // Port buffers: the host writes the input before outputs or derivatives.
  [[nodiscard]] std::span<double> input() { return input_; }
  [[nodiscard]] std::span<const double> output() const { return output_; }

  // Continuous states and derivatives live in the instance unless the host
  // binds them to its integrator's vectors (length num_cont_states each).
  void bind_continuous(double* states, double* derivatives);
  // Copies the bound states into the instance's own storage and binds that
  // again, before the integrator's vectors go away.
  void release_continuous();
  [[nodiscard]] std::span<double> cont_states();
  [[nodiscard]] std::span<const double> cont_states() const;
  [[nodiscard]] std::span<const double> derivatives_view() const;
  [[nodiscard]] std::span<double> disc_states() { return disc_states_; }
  [[nodiscard]] std::span<const double> disc_states() const { return disc_states_; }

  // Block parameters may change between callbacks; blocks read them afresh.
  [[nodiscard]] mxArray& param(std::size_t k) { return params_.at(k); }
  [[nodiscard]] std::size_t param_count() const { return params_.size(); }

 private:
  void validate_table() const;
  void validate_params() const;
  void validate_sizes() const;

  std::shared_ptr<const Plugin> plugin_;
  std::vector<mxArray> params_;
  std::vector<const mxArray*> param_ptrs_;
  SimStruct context_{};
  std::vector<double> cont_states_;
  std::vector<double> derivatives_;
  std::vector<double> disc_states_;
  std::vector<double> input_;
  std::vector<const double*> input_ptrs_;
  std::vector<double> output_;
  std::vector<double> jacobian_pr_;
  std::vector<int_T> jacobian_ir_;
  std::vector<int_T> jacobian_jc_;
  // The structure of the run's first evaluation; empty until then.
  std::vector<int_T> pattern_ir_;
  std::vector<int_T> pattern_jc_;
  bool pattern_stores_diagonal_ = false;
};

}  // namespace adm1::host
