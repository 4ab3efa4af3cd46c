// The signals that end a command — SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ
// and SIGPIPE — as a request to stop rather than a kill. While an
// Interruption lives they are held back (blocked in every thread the command
// starts, and read from a signalfd), so that a stepping loop can stop at its
// next step and end as a failing run does: its rows moved into place, no
// temporary file or directory left, exit status 128 + the signal.
//
// Nothing can make the program ignore a signal: one that comes while no
// stepping loop is polling (loading a plug-in, reading a file, drawing a
// plot), a second one, or one that a loop does not see within a moment (a
// block callback that never returns) ends the program at once, after the
// temporary files of formats::TemporaryFiles are removed. A write to a pipe
// without a reader, or past the file size limit, fails as a write and the
// signal it raised is seen at the next poll.
//
// Programs started meanwhile get the signals as usual (see run_gnuplot).
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace adm1::commands {

class Interruption {
 public:
  // `command` names the command in the message of an immediate end
  // ("adm1 run"). Throws std::runtime_error if the signals cannot be held.
  explicit Interruption(std::string command);
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;
  Interruption(Interruption&&) = delete;
  Interruption& operator=(Interruption&&) = delete;
  // Lets the signals through again; one that arrived unpolled then takes its
  // usual effect.
  ~Interruption();

  // Whether a stop was asked for, by now or before. Until one has been, each
  // call reads the signalfd (a system call), so a stepping loop polls it only
  // every few steps. Safe from any thread; it sees the signals raised by the
  // calling thread's own writes as well as those sent to the process.
  [[nodiscard]] bool requested();

  // The signal that asked (0 if none), its name, and the exit status that
  // goes with it (128 + the signal, as a shell reports a killed program).
  [[nodiscard]] int signal() const { return signal_.load(); }
  [[nodiscard]] const char* signal_name() const;
  [[nodiscard]] int exit_status() const { return 128 + signal(); }
  // "interrupted by SIGTERM".
  [[nodiscard]] std::string interrupted_text() const;

  // A loop that polled within kPolling is taken to be stepping, and has
  // kGrace from the signal to see it.
  static constexpr std::chrono::milliseconds kPolling{1000};
  static constexpr std::chrono::milliseconds kGrace{2000};

 private:
  void note(int signal);
  [[noreturn]] void end_now(int signal);
  void watch();

  std::string command_;
  int fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that tells the watcher to finish
  std::atomic<int> signal_ = 0;
  std::atomic<bool> seen_ = false;  // requested() has said true to a caller
  std::atomic<std::int64_t> polled_at_ms_;
  std::atomic<std::int64_t> noted_at_ms_ = 0;
  sigset_t old_mask_{};
  std::thread watcher_;
};

// The name of a signal ("SIGHUP"), or "signal N".
[[nodiscard]] const char* signal_name(int signal);

}  // namespace adm1::commands
