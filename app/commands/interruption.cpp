#include "app/commands/interruption.hpp"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace adm1::commands {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

Interruption::Interruption() {
  const sigset_t held = stop_signals();
  // Blocked before the descriptor exists, so none slips through in between.
  if (const int e = pthread_sigmask(SIG_BLOCK, &held, &old_mask_); e != 0) {
    throw std::runtime_error(std::string("cannot hold SIGINT and SIGTERM: ") + std::strerror(e));
  }
  fd_.reset(::signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC));
  if (fd_.get() < 0) {
    const int e = errno;
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    throw std::runtime_error(std::string("cannot hold SIGINT and SIGTERM: ") + std::strerror(e));
  }
}

Interruption::~Interruption() {
  fd_.reset();
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool Interruption::requested() {
  if (signal_ != 0) return true;
  signalfd_siginfo info{};
  const ssize_t n = ::read(fd_.get(), &info, sizeof info);
  if (n == static_cast<ssize_t>(sizeof info)) signal_ = static_cast<int>(info.ssi_signo);
  return signal_ != 0;
}

const char* Interruption::signal_name() const {
  switch (signal_) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "no signal";
  }
}

}  // namespace adm1::commands
