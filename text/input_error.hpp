// A fault in what the user gave us (a file, a value in it), as opposed to a
// fault of the program. The message is meant to be printed as it stands: it
// names the file, where in it (line, key or column) and the offending value.
#pragma once

#include <stdexcept>

namespace adm1::text {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace adm1::text
