// SIGINT and SIGTERM as a request to stop, not a kill: while an
// Interruption lives, the two signals are held back (blocked, and read from
// a signalfd when polled), so that a run can stop at its next step and end
// as a failing run does, with its rows moved into place and no temporary
// file or directory left behind. Programs started meanwhile get the signals
// as usual (see run_gnuplot).
#pragma once

#include <signal.h>

#include "app/formats/file_descriptor.hpp"

namespace adm1::commands {

class Interruption {
 public:
  // Throws std::runtime_error if the signals cannot be held.
  Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;
  Interruption(Interruption&&) = delete;
  Interruption& operator=(Interruption&&) = delete;
  // Lets the signals through again; one that arrived unpolled then takes its
  // usual effect.
  ~Interruption();

  // Whether a stop was asked for, by now or before. Until one has been, each
  // call reads the signalfd (a system call), so a stepping loop polls it only
  // every few steps.
  [[nodiscard]] bool requested();

  // The signal that asked (0 if none), its name, and the exit status that
  // goes with it (128 + the signal, as a shell reports a killed program).
  [[nodiscard]] int signal() const { return signal_; }
  [[nodiscard]] const char* signal_name() const;
  [[nodiscard]] int exit_status() const { return 128 + signal_; }

 private:
  formats::FileDescriptor fd_;
  int signal_ = 0;
  sigset_t old_mask_{};
};

}  // namespace adm1::commands
