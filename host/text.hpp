// How the engine writes numbers into messages: short, but exact enough to
// tell two nearby times apart.
#pragma once

#include <cstddef>
#include <string>

namespace adm1::host {

std::string number(double value);

// Elements [first..end) of a port, half-open as every range in messages.
std::string element_range(std::size_t first, std::size_t end);

}  // namespace adm1::host
