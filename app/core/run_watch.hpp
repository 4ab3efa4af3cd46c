// What every run of a standard diagram is watched for: effluent elements
// that are not finite or physically impossible end it as a failure, and
// messages name states and elements as the layout does (S_va, not 3).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/watch.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

// How far below zero a pressure, concentration or flow may go before it is
// called impossible: the integrator keeps states within about atol of their
// true values, so a little less than zero is rounding, not physics.
[[nodiscard]] double negative_tolerance(const scenarios::RunSettings& run);

// The first effluent element (of `names`, as many as `effluent` holds) that
// is not a finite number, or that is a pressure, a concentration or a flow
// below -tolerance, as a message naming it, its value, its unit and t (d).
[[nodiscard]] std::optional<std::string> impossible_effluent(std::span<const double> effluent,
                                                             std::span<const model::Signal> names,
                                                             double t, double tolerance);

// The name of an element of a block of the standard diagrams; empty for a
// block or element they do not have.
[[nodiscard]] std::string standard_element_name(const std::string& block, host::VectorKind vector,
                                                std::size_t index,
                                                std::span<const model::Signal> effluent);

// The watch of a run of `run`: the checks and names above, and the caller's
// stop request (may be empty).
[[nodiscard]] host::Watch standard_watch(const scenarios::RunSettings& run,
                                         std::function<bool()> stop_requested);

}  // namespace adm1::core
