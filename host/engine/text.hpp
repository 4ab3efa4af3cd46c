// How the engine writes numbers into messages: short, but exact enough to
// tell two nearby times apart.
#pragma once

#include <string>

namespace adm1::engine {

std::string number(double value);

}  // namespace adm1::engine
