// A block's input port as the model reads it: anything indexable by element.
// The level-1 host hands one contiguous array (a plain const double*); the
// level-2 host hands one pointer per element, which this view dereferences.
#pragma once

#include <cstddef>

namespace adm1::model {

class ElementPointers {
 public:
  explicit ElementPointers(const double* const* elements) : elements_(elements) {}
  double operator[](std::size_t i) const { return *elements_[i]; }

 private:
  const double* const* elements_;
};

}  // namespace adm1::model
