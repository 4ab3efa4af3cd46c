// A scenario as a GNU Octave script: running the script defines the struct
// `scenario` with every vector a block takes (as columns in the layouts of
// model/layout.hpp), the names of their elements and their 1-based positions
// by name, so an Octave session drives the MEX blocks with exactly the
// numbers our own host runs.
#pragma once

#include <iosfwd>

#include "scenarios/scenario.hpp"

namespace adm1::formats {

void write_octave_scenario(std::ostream& out, const scenarios::Scenario& s);

}  // namespace adm1::formats
