#include "app/commands/interruption.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/formats/temporary_files.hpp"

namespace adm1::commands {
namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE};

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The next signal waiting on `fd` (non-blocking), 0 if none.
int read_signal(int fd) {
  signalfd_siginfo info{};
  const ssize_t n = ::read(fd, &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

[[noreturn]] void cannot_hold(int error) {
  throw std::runtime_error(
      fmt::format("cannot hold the signals that stop a command: {}", std::strerror(error)));
}

}  // namespace

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGPIPE:
      return "SIGPIPE";
    case 0:
      return "no signal";
    default:
      return "another signal";
  }
}

// The polling time starts far in the past: a signal before the first poll
// finds no loop that would see it.
Interruption::Interruption(std::string command)
    : command_(std::move(command)), polled_at_ms_(now_ms() - 10 * kPolling.count()) {
  const sigset_t held = stop_signals();
  // Blocked before the descriptor exists, so none slips through in between;
  // threads started from here on inherit the mask.
  if (const int e = pthread_sigmask(SIG_BLOCK, &held, &old_mask_); e != 0) cannot_hold(e);
  fd_ = ::signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0 || wake_fd_ < 0) {
    const int e = errno;
    if (fd_ >= 0) ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    cannot_hold(e);
  }
  watcher_ = std::thread([this] { watch(); });
}

Interruption::~Interruption() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  watcher_.join();
  // What came after the command's last look goes with it: the command is
  // over, and its temporary files are gone.
  while (read_signal(fd_) != 0) {
  }
  ::close(fd_);
  ::close(wake_fd_);
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool Interruption::requested() {
  polled_at_ms_ = now_ms();
  if (signal_ == 0) {
    if (const int s = read_signal(fd_); s != 0) note(s);
  }
  if (signal_ == 0) return false;
  seen_ = true;
  return true;
}

void Interruption::note(int signal) {
  int none = 0;
  if (!signal_.compare_exchange_strong(none, signal)) end_now(signal);  // a second one
  noted_at_ms_ = now_ms();
  if (noted_at_ms_ - polled_at_ms_ > kPolling.count()) end_now(signal);  // nobody polls
}

void Interruption::end_now(int signal) {
  formats::TemporaryFiles::of_process().remove_all();
  const std::string message =
      fmt::format("{}: interrupted by {}; ended at once, no temporary file left\n", command_,
                  commands::signal_name(signal));
  (void)!::write(STDERR_FILENO, message.data(), message.size());
  ::_exit(128 + signal);
}

// Signals sent to the process wait here rather than for the next poll, so
// that one no loop will see ends the program.
void Interruption::watch() {
  constexpr int kTickMs = 100;
  for (;;) {
    const bool waiting_for_poll = signal_ != 0 && !seen_;
    std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), waiting_for_poll ? kTickMs : -1);
    if (ready < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      if (const int s = read_signal(fd_); s != 0) note(s);
    }
    if (signal_ != 0 && !seen_ && now_ms() - noted_at_ms_ > kGrace.count()) end_now(signal_);
  }
}

const char* Interruption::signal_name() const { return commands::signal_name(signal()); }

std::string Interruption::interrupted_text() const {
  return fmt::format("interrupted by {}", signal_name());
}

}  // namespace adm1::commands
