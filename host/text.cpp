/*
 * Turns vector kinds, values and index ranges into the wording used in messages.
 */
#include "host/text.hpp"

#include <fmt/format.h>

#include "host/watch.hpp"
#include "text/number_text.hpp"

namespace adm1::host {

const char* vector_text(VectorKind vector) {
  switch (vector) {
    case VectorKind::continuous_state:
      return "continuous state";
    case VectorKind::derivative:
      return "derivative";
    case VectorKind::discrete_state:
      return "discrete state";
    case VectorKind::output:
      return "output";
  }
  // Reached only by a value outside the four enumerators, all handled above.
  return "element";
}

std::string number(double value) { return text::significant_text(value, 10); }

std::string element_range(std::size_t first, std::size_t end) {
  // 2 and 5 give "[2..5)": element 4 is the last.
  return fmt::format("[{}..{})", first, end);
}

}  // namespace adm1::host
