// The volume vector (block parameter 2) as a record.
#pragma once

#include "model/layout.hpp"

namespace adm1::model {

struct Volumes {
  double V_liq;  // m3, liquid
  double V_gas;  // m3, head space
};

// Reads the first two elements (the caller guarantees that many).
inline Volumes load_volumes(const double* vector) {
  return Volumes{.V_liq = vector[volume::V_liq], .V_gas = vector[volume::V_gas]};
}

}  // namespace adm1::model
