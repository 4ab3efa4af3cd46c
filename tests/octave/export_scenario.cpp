// The default scenario as an Octave script, for the Octave tests and examples
// to read without going through the adm1 command.
#include <exception>
#include <iostream>

#include "app/octave_export.hpp"
#include "scenarios/scenario.hpp"

int main() {
  try {
    adm1::app::write_octave_scenario(std::cout, adm1::scenario::default_scenario());
    std::cout.flush();
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "adm1_octave_scenario: " << e.what() << "\n";
    return 1;
  }
}
