/*
 * Guards the start of a steady-state search and words its failures. The two add_ functions append
 * to a text the caller already holds, so the solver's own reason stays in front.
 */
#include "app/core/steady_search.hpp"

#include <fmt/format.h>

#include <iterator>

#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1::core {

// Either optional being set makes the influent dynamic; with both set, the message is about the
// table.
void require_constant_influent(const scenarios::Scenario& s) {
  if (s.influent_table) {
    throw text::InputError(
        "a steady state needs a constant influent, and this scenario's lab analyses have "
        "times; characterise a single sample without a `time` column, or follow the dynamic "
        "influent with adm1 run");
  }
  if (s.influent_file) {
    throw text::InputError(fmt::format(
        "a steady state needs a constant influent, and this scenario's comes from '{}'; leave out "
        "[influent] file (the constant values of [influent] apply), or follow the dynamic "
        "influent with adm1 run",
        s.influent_file->string()));
  }
}

// `integrated` counts only completed spans: steady_scenario passes 50 when its 200 d run fails,
// and 0 when the first run does.
void add_integration_failure(std::string& failure, double integrated, std::string_view why) {
  fmt::format_to(std::back_inserter(failure),
                 "; integrating on from the start state failed after {} d: {}",
                 text::significant_text(integrated), why);
}

void add_last_attempt(std::string& failure, double integrated) {
  fmt::format_to(std::back_inserter(failure),
                 " (the last of several attempts, after integrating {} d from the start state)",
                 text::significant_text(integrated));
}

}  // namespace adm1::core
