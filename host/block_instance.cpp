/*
 * Hosts one block from a plugin: it owns the arrays the block works on, publishes them through a
 * context of raw pointers, and runs the block's callbacks on that context. Construction checks the
 * callback table and the parameters, lets the block declare its sizes, checks those, and only then
 * allocates. After that, each call stores the time in the context and invokes one callback, which
 * leaves its results in the arrays the context points to. An integrator can lend its own state and
 * derivative arrays for a while and hand them back. The first Jacobian of a run fixes the sparsity
 * structure that later ones must repeat, until initial conditions are set again.
 */
#include "host/block_instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "block_interface/invoke.hpp"
#include "host/sparse_structure.hpp"

namespace adm1::host {
namespace {

// The index is zero-based, so the first parameter is reported as "block parameter 0".
std::string describe(const block_interface::ParamRequirement& requirement, std::size_t k) {
  return fmt::format("block parameter {} ({})", k, requirement.what);
}

}  // namespace

BlockInstance::BlockInstance(std::shared_ptr<const Plugin> plugin, std::vector<mxArray> params)
    : plugin_(std::move(plugin)), params_(std::move(params)) {
  // Both checks come before the first callback, so a block never runs with a required callback
  // absent or with parameters of the wrong number, type or length.
  validate_table();
  validate_params();
  param_ptrs_.reserve(params_.size());
  // These point into params_, which must not grow or shrink afterwards, or the context would hold
  // dangling pointers.
  for (const mxArray& p : params_) param_ptrs_.push_back(&p);
  context_.params = param_ptrs_.data();
  context_.params_count = static_cast<int_T>(params_.size());

  // The sizes the block declares here drive every allocation below, so they are validated before
  // anything else uses them.
  block_interface::invoke_initialize_sizes(table(), &context_);
  validate_sizes();
  block_interface::invoke_initialize_sample_times(table(), &context_);

  const SimSizes& s = context_.sizes;
  cont_states_.assign(static_cast<std::size_t>(s.num_cont_states), 0.0);
  derivatives_.assign(static_cast<std::size_t>(s.num_cont_states), 0.0);
  disc_states_.assign(static_cast<std::size_t>(s.num_disc_states), 0.0);
  input_.assign(static_cast<std::size_t>(s.input_width), 0.0);
  output_.assign(static_cast<std::size_t>(s.output_width), 0.0);
  input_ptrs_.resize(input_.size());
  // The block can read its inputs as one array or through one pointer per element; both lead to
  // input_, so a single write serves either style.
  for (std::size_t i = 0; i < input_.size(); ++i) input_ptrs_[i] = &input_[i];

  context_.cont_states = cont_states_.data();
  context_.derivatives = derivatives_.data();
  context_.disc_states = disc_states_.data();
  context_.inputs = input_.data();
  context_.input_ptrs = input_ptrs_.data();
  context_.outputs = output_.data();

  if (offers_jacobian()) {
    // This is the declared capacity; an evaluation may fill less of it. The column array has one
    // entry more than there are states, its last being the number of entries in use.
    const auto nnz = static_cast<std::size_t>(s.jacobian_nz_max);
    jacobian_pr_.assign(nnz, 0.0);
    jacobian_ir_.assign(nnz, 0);
    jacobian_jc_.assign(cont_states_.size() + 1, 0);
    context_.jacobian_pr = jacobian_pr_.data();
    context_.jacobian_ir = jacobian_ir_.data();
    context_.jacobian_jc = jacobian_jc_.data();
  }
}

// The callbacks every host calls unconditionally; the others are optional.
void BlockInstance::validate_table() const {
  const block_interface::BlockTable& t = table();
  // For a level other than 1 or 2 this looks at the level 2 callbacks, but the result is not used:
  // the level test below throws first, with the more telling message.
  const bool complete =
      t.level == 1 ? t.level1.initialize_sizes != nullptr &&
                         t.level1.initialize_sample_times != nullptr && t.level1.outputs != nullptr
                   : t.level2.initialize_sizes != nullptr &&
                         t.level2.initialize_sample_times != nullptr && t.level2.outputs != nullptr;
  if (t.level != 1 && t.level != 2) {
    throw std::runtime_error(
        fmt::format("block {}: declares level {}; this host runs levels 1 and 2", name(), t.level));
  }
  if (!complete) {
    throw std::runtime_error(fmt::format(
        "block {}: lacks one of mdlInitializeSizes, mdlInitializeSampleTimes and mdlOutputs",
        name()));
  }
}

void BlockInstance::validate_params() const {
  const auto& required = table().params;
  if (params_.size() != required.size()) {
    std::string list;
    for (std::size_t k = 0; k < required.size(); ++k) {
      fmt::format_to(std::back_inserter(list), "{}{}", k == 0 ? "" : ", ", required[k].what);
    }
    throw std::runtime_error(fmt::format("block {}: expects {} block parameters ({}), got {}",
                                         name(), required.size(), list, params_.size()));
  }
  for (std::size_t k = 0; k < required.size(); ++k) {
    const mxArray& p = params_[k];
    if (!mxIsDouble(&p) || mxIsComplex(&p)) {
      throw std::runtime_error(fmt::format("block {}: {} is not an array of real doubles", name(),
                                           describe(required[k], k)));
    }
    if (p.size() < required[k].min_elements) {
      throw std::runtime_error(fmt::format("block {}: {} has {} elements, needs at least {}",
                                           name(), describe(required[k], k), p.size(),
                                           required[k].min_elements));
    }
  }
}

void BlockInstance::validate_sizes() const {
  const SimSizes& s = context_.sizes;
  // The table's count was already matched against the parameters; this one is what the block
  // itself declared while initializing its sizes.
  if (s.num_params != context_.params_count) {
    throw std::runtime_error(fmt::format("block {}: declares {} block parameters, got {}", name(),
                                         s.num_params, context_.params_count));
  }
  if (s.num_sample_times != 1) {
    throw std::runtime_error(
        fmt::format("block {}: declares {} sample times; this host runs blocks with exactly one",
                    name(), s.num_sample_times));
  }
  // A negative size must stop here, since the constructor casts these to std::size_t, where -1
  // would become an enormous allocation.
  if (s.num_cont_states < 0 || s.num_disc_states < 0 || s.input_width < 0 || s.output_width < 0) {
    throw std::runtime_error(fmt::format("block {}: declares a negative size", name()));
  }
  const std::pair<const char*, long long> declared[] = {{"continuous states", s.num_cont_states},
                                                        {"discrete states", s.num_disc_states},
                                                        {"input elements", s.input_width},
                                                        {"output elements", s.output_width},
                                                        {"Jacobian non-zeros", s.jacobian_nz_max}};
  for (const auto& [what, count] : declared) {
    // A count equal to the limit is still accepted.
    if (count <= kMostBlockElements) continue;
    throw std::runtime_error(
        fmt::format("block {}: declares {} {}, more than the {} this host allocates for a block",
                    name(), count, what, kMostBlockElements));
  }
  // Widened to long long so that n * n does not overflow int. With 3 states, 0 to 9 non-zeros are
  // allowed.
  const long long nz_max = s.jacobian_nz_max;
  const long long n = s.num_cont_states;
  if (nz_max < 0 || nz_max > n * n) {
    throw std::runtime_error(
        fmt::format("block {}: declares {} Jacobian non-zeros with ssSetJacobianNzMax; its {} "
                    "continuous states allow 0 to {}",
                    name(), nz_max, n, n * n));
  }
  if (nz_max > 0 && !block_interface::has_jacobian(table())) {
    throw std::runtime_error(fmt::format(
        "block {}: declares {} Jacobian non-zeros but has no Jacobian callback", name(), nz_max));
  }
}

void BlockInstance::initialize_conditions() {
  pattern_ir_.clear();  // a new run may settle on another structure
  pattern_jc_.clear();
  block_interface::invoke_initialize_conditions(table(), &context_);
}

void BlockInstance::outputs(double t) {
  context_.time = t;
  block_interface::invoke_outputs(table(), &context_);
}

void BlockInstance::update(double t) {
  context_.time = t;
  block_interface::invoke_update(table(), &context_);
}

void BlockInstance::derivatives(double t) {
  context_.time = t;
  block_interface::invoke_derivatives(table(), &context_);
}

void BlockInstance::jacobian(double t) {
  if (!offers_jacobian()) {
    throw std::logic_error(fmt::format("block {} offers no Jacobian", name()));
  }
  context_.time = t;
  block_interface::invoke_jacobian(table(), &context_);
  // Called at every Newton-matrix setup: a structure equal to the run's first,
  // which was checked when it came, needs no further look.
  if (!pattern_jc_.empty() &&
      std::equal(jacobian_jc_.begin(), jacobian_jc_.end(), pattern_jc_.begin(),
                 pattern_jc_.end()) &&
      std::equal(pattern_ir_.begin(), pattern_ir_.end(), jacobian_ir_.begin())) {
    return;
  }
  if (auto problem = structure_problem(jacobian_jc_, jacobian_ir_, cont_states_.size())) {
    throw std::runtime_error(fmt::format("block {}: bad Jacobian: {}", name(), *problem));
  }
  // The last column offset is used as a length only after the structure check has passed.
  const auto nnz = static_cast<std::size_t>(jacobian_jc_.back());
  const std::span<const int_T> ir(jacobian_ir_.data(), nnz);
  // The first evaluation since initialize_conditions becomes the reference. Later ones may change
  // values but not positions: with offsets 0, 2, 3, dropping an entry of column 0 gives 0, 1, 2
  // and is refused.
  if (pattern_jc_.empty()) {
    pattern_jc_ = jacobian_jc_;
    pattern_ir_.assign(ir.begin(), ir.end());
    pattern_stores_diagonal_ = stores_diagonal(pattern_jc_, pattern_ir_, cont_states_.size());
  } else if (auto column = first_changed_column(pattern_jc_, pattern_ir_, jacobian_jc_, ir)) {
    throw std::runtime_error(
        fmt::format("block {}: bad Jacobian: the structure of column {} differs from the run's "
                    "first evaluation (store a vanishing entry as an explicit zero)",
                    name(), *column));
  }
}

// The view refers to the live arrays, so the next evaluation overwrites what it shows. Rows and
// values are cut to the entries in use: with room for 9 and a last offset of 7, it shows 7. The
// diagonal flag belongs to the run's reference structure.
BlockInstance::SparseView BlockInstance::jacobian_view() const {
  const std::size_t nnz = jacobian_jc_.empty() ? 0 : static_cast<std::size_t>(jacobian_jc_.back());
  return {.jc = jacobian_jc_,
          .ir = {jacobian_ir_.data(), nnz},
          .pr = {jacobian_pr_.data(), nnz},
          .stores_diagonal = pattern_stores_diagonal_};
}

void BlockInstance::terminate() { block_interface::invoke_terminate(table(), &context_); }

// Only the pointers change; no values are copied in. Both arrays need room for all continuous
// states and must stay alive until release_continuous, which still reads the states.
void BlockInstance::bind_continuous(double* states, double* derivatives) {
  context_.cont_states = states;
  context_.derivatives = derivatives;
}

void BlockInstance::release_continuous() {
  // The final states are brought home before the pointers switch back, so the block carries on
  // from where the borrowed array stood. Derivatives are not copied; the next derivatives call
  // recomputes them. Without a binding there is nothing to copy.
  if (context_.cont_states != cont_states_.data()) {
    std::copy_n(context_.cont_states, cont_states_.size(), cont_states_.begin());
  }
  bind_continuous(cont_states_.data(), derivatives_.data());
}

std::span<const double> BlockInstance::cont_states() const {
  // Read through the context rather than cont_states_, so callers see the borrowed array while one
  // is bound.
  return {context_.cont_states, static_cast<std::size_t>(context_.sizes.num_cont_states)};
}

std::span<double> BlockInstance::cont_states() {
  return {context_.cont_states, static_cast<std::size_t>(context_.sizes.num_cont_states)};
}

std::span<const double> BlockInstance::derivatives_view() const {
  return {context_.derivatives, static_cast<std::size_t>(context_.sizes.num_cont_states)};
}

}  // namespace adm1::host
