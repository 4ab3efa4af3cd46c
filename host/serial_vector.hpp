// The SUNDIALS serial vector, with the element-wise operations and norms CVODE
// runs at every step done here: Debian builds SUNDIALS without optimisation,
// and there these short loops were most of the time left inside SUNDIALS.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_nvector.h>
#include <sundials/sundials_types.h>

#include "host/sundials_ptr.hpp"

namespace adm1::host {

// Like N_VNew_Serial(length, context), the same layout and identity
// (SUNDIALS_NVEC_SERIAL, N_VGetArrayPointer and the rest apply), but with the
// operations CVODE uses on its hot path taken over, with SUNDIALS' arithmetic
// so that results are the same to the bit. Clones (CVODE's own vectors) copy
// the table, so they have them too. Null if SUNDIALS refuses.
[[nodiscard]] VectorPtr new_serial_vector(sunindextype length, SUNContext context) noexcept;

}  // namespace adm1::host
