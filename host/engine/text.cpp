/*
 * Formats a double with up to ten significant digits for messages.
 */
#include "host/engine/text.hpp"

#include <iomanip>
#include <sstream>

namespace adm1::engine {

std::string number(double value) {
  std::ostringstream out;
  out << std::setprecision(10) << value;
  return out.str();
}

}  // namespace adm1::engine
