// Numbers as text: the shortest form that reads back as the very same
// double, for every number the program writes to be read again; and a given
// number of significant digits, for messages and summaries read at a glance.
#pragma once

#include <string>

namespace adm1::text {

std::string number_text(double value);

// As number_text, but a whole number keeps a ".0" so that TOML reads it as a
// float, the type it was: 3400 -> "3400.0".
std::string float_text(double value);

// `value` to `digits` significant digits as printf's %.*g writes it (so 1e-05,
// 2955.7, inf): never for a number that must read back as the same double.
std::string significant_text(double value, int digits = 6);

// `value` with `decimals` digits after the point as printf's %.*f writes it
// (so 7.05, 0.012): for figures read in a fixed unit, such as seconds or pH.
std::string fixed_text(double value, int decimals);

}  // namespace adm1::text
