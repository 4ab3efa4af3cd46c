// The entry adapter: a block source defines its callbacks and a BlockTable,
// then exports mexFunction, which forwards here. In our host the only request
// is the binding request by which the engine obtains the table; the Octave
// build answers the command-line S-function protocol instead.
#pragma once

#include "block_interface/block_table.hpp"

#if defined(ADM1_HOST_OCTAVE)
#include "block_interface/entry_octave.hpp"
#else

namespace adm1::block_interface {

inline void enter(const BlockTable& table, int /*nlhs*/, mxArray* /*plhs*/[], int nrhs,
                  const mxArray* prhs[]) {
  if (nrhs != 1 || prhs == nullptr || prhs[0] == nullptr) return;
  const mxArray& request = *prhs[0];
  if (!request.is_binding_request()) return;
  // A host of another layout gets no table and reports the mismatch itself.
  *request.binding_slot() = request.binding_abi() == kAbiVersion ? &table : nullptr;
}

}  // namespace adm1::block_interface

#endif
