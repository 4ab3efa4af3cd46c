// The matrix type that carries block parameters. In our own host it is a small
// real-double array; the Octave build takes Octave's own mxArray from <mex.h>
// instead, so block sources only ever use mxGetPr and friends.
#pragma once

#if defined(ADM1_HOST_OCTAVE)
#include <mex.h>
#else

#include <cstddef>
#include <utility>
#include <vector>

namespace adm1::block_interface {
struct BlockTable;
}

// A real-double matrix, stored column by column as the blocks read it. The one
// other kind is the request by which our host asks a plug-in for its callbacks.
class mxArray {
 public:
  mxArray() = default;
  mxArray(std::vector<double> values, std::size_t rows, std::size_t cols)
      : values_(std::move(values)), rows_(rows), cols_(cols) {}
  // A column vector.
  explicit mxArray(std::vector<double> values)
      : values_(std::move(values)), rows_(values_.size()), cols_(1) {}

  static mxArray binding_request(const adm1::block_interface::BlockTable** slot, int abi) {
    mxArray request;
    request.slot_ = slot;
    request.abi_ = abi;
    return request;
  }

  [[nodiscard]] bool is_binding_request() const { return slot_ != nullptr; }
  [[nodiscard]] const adm1::block_interface::BlockTable** binding_slot() const { return slot_; }
  [[nodiscard]] int binding_abi() const { return abi_; }

  [[nodiscard]] double* data() { return values_.data(); }
  [[nodiscard]] const double* data() const { return values_.data(); }
  [[nodiscard]] std::size_t size() const { return values_.size(); }
  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] std::size_t cols() const { return cols_; }
  [[nodiscard]] std::vector<double>& values() { return values_; }
  [[nodiscard]] const std::vector<double>& values() const { return values_; }

 private:
  std::vector<double> values_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  const adm1::block_interface::BlockTable** slot_ = nullptr;
  int abi_ = 0;
};

// The matrix library's accessors that blocks use. mxGetPr hands out a mutable
// pointer, as the platform's does; blocks never write through it.
inline double* mxGetPr(const mxArray* array) {
  return const_cast<double*>(array->data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}
inline std::size_t mxGetNumberOfElements(const mxArray* array) { return array->size(); }
inline std::size_t mxGetM(const mxArray* array) { return array->rows(); }
inline std::size_t mxGetN(const mxArray* array) { return array->cols(); }
inline bool mxIsDouble(const mxArray* array) { return !array->is_binding_request(); }
inline bool mxIsComplex(const mxArray* /*array*/) { return false; }

#endif
