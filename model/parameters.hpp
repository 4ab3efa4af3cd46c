// The parameter vector as a record of named fields, loaded at the start of a
// callback. The fields are the vector's 100 doubles in storage order, unchanged;
// the record is generated from the same table as the layout.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "model/layout.hpp"
#include "model/parameter_fields.hpp"  // struct Parameters, from model/tables/param.csv

namespace adm1::model {

static_assert(std::is_trivially_copyable_v<Parameters>);
static_assert(sizeof(Parameters) == param::kCount * sizeof(double),
              "one field per parameter-vector element, no padding");
static_assert(offsetof(Parameters, R) == param::R * sizeof(double));
static_assert(offsetof(Parameters, k_P) == param::k_P * sizeof(double));

// Reads the first 100 elements of a parameter vector (the caller guarantees
// that many); further elements are ignored.
inline Parameters load_parameters(const double* vector) {
  Parameters p;
  std::memcpy(&p, vector, sizeof p);
  return p;
}

}  // namespace adm1::model
