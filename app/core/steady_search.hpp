// What the search for a steady state does alike for one digester and for a
// flowsheet: the influent it accepts, how long it integrates between Newton
// attempts, and how it says why it found none.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "scenarios/scenario.hpp"

namespace adm1::core {

// How long to integrate before each further Newton attempt, in days: long
// enough for a washout or a souring to play out over a few retention times.
inline constexpr std::array<double, 4> kIntegrationSpans = {50.0, 200.0, 1000.0, 4000.0};

// Throws text::InputError unless the influent of `s` is constant: a steady
// state under a dynamic one would be a time average's, which is not guessed at.
void require_constant_influent(const scenarios::Scenario& s);

// Adds to `failure` that integrating on failed after `integrated` days, and why.
void add_integration_failure(std::string& failure, double integrated, std::string_view why);

// Adds to `failure` that the search gave up after integrating `integrated` days.
void add_last_attempt(std::string& failure, double integrated);

}  // namespace adm1::core
