// A compressed-column matrix as SUNDIALS' sparse matrix holds it: what the
// diagram's Jacobian is written into, without the integrator knowing of
// diagrams or the assembly knowing of CVODE.
#pragma once

#include <sundials/sundials_types.h>

#include <cstddef>

namespace adm1::host {

struct CscArrays {
  sunindextype* column_starts = nullptr;  // n + 1
  sunindextype* rows = nullptr;           // capacity entries
  double* values = nullptr;               // capacity entries
  std::size_t capacity = 0;
};

}  // namespace adm1::host
