// What a characterisation reports: for every sample of every substrate its
// balances (COD and filtered COD against the measured, nitrogen against TKN,
// the charge balance at the measured pH, carbon), and the influent it gives,
// as text for the terminal and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "scenarios/lab_influent.hpp"

namespace adm1::core {

// Every sample's balances in a table; a single sample's influent in full.
[[nodiscard]] std::string lab_text(const scenarios::LabInfluent& lab);

// {"substrates", "samples": [{substrate, source, line, time, influent,
// balances, rounding_only}], "influent": the mixed table, "notes"}, every
// number with its unit beside it.
[[nodiscard]] nlohmann::ordered_json lab_json(const scenarios::LabInfluent& lab);

// True when every balance of every sample is rounding only.
[[nodiscard]] bool lab_balances_close(const scenarios::LabInfluent& lab);

}  // namespace adm1::core
