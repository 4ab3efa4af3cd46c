// Running gnuplot: spawned directly (no shell), its script written to a
// socket on its standard input, its messages collected from another.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/io/plot.hpp"

// The process environment, which POSIX leaves to the program to declare; it is handed to gnuplot
// unchanged.
extern char** environ;

namespace adm1::io {
namespace {

// Sole owner of a descriptor, with -1 for none. Copying is barred because a second close could hit
// an unrelated file that has since been given the same number.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string error_text(int error) { return std::system_category().message(error); }

// A connected pair; a socket rather than a pipe so that send() can refuse
// SIGPIPE if gnuplot dies early, instead of killing us.
void socket_pair(Fd& ours, Fd& theirs) {
  std::array<int, 2> fds{};
  // Close-on-exec keeps these descriptors out of gnuplot, which gets just the copies made by dup2.
  // If it inherited our end of its input, it would not see the end of the script.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
    throw std::runtime_error("cannot start gnuplot: " + error_text(errno));
  }
  ours.reset(fds[0]);
  theirs.reset(fds[1]);
}

class FileActions {
 public:
  FileActions() {
    // The posix_spawn functions return the error number instead of setting errno.
    if (const int e = posix_spawn_file_actions_init(&actions_); e != 0) {
      throw std::runtime_error("cannot start gnuplot: " + error_text(e));
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  // Only records the copy; it is carried out in the child during the spawn, so `from` must stay
  // open until then.
  void dup2(int from, int to) {
    if (const int e = posix_spawn_file_actions_adddup2(&actions_, from, to); e != 0) {
      throw std::runtime_error("cannot start gnuplot: " + error_text(e));
    }
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Feeds the script and gathers gnuplot's output until it closes its end.
std::string converse(int input, int output, std::string_view script, bool& input_broken,
                     const std::function<void()>& waiting) {
  // With a callback, poll() wakes after at most this time, so `waiting` keeps running while
  // gnuplot is silent.
  constexpr int kTickMs = 100;
  std::string messages;
  std::size_t sent = 0;
  bool writing = !script.empty();
  if (!writing) ::shutdown(input, SHUT_WR);
  for (;;) {
    // poll() skips a negative descriptor. Once the script is sent, a writable socket would
    // otherwise wake the loop without end.
    std::array<pollfd, 2> fds{{{output, POLLIN, 0}, {writing ? input : -1, POLLOUT, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), waiting ? kTickMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("gnuplot: " + error_text(errno));
    }
    if (waiting) waiting();
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::send(input, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        input_broken = true;  // gnuplot stopped reading; its messages say why
        writing = false;
      } else if (n > 0) {
        sent += static_cast<std::size_t>(n);
      }
      if (sent == script.size()) writing = false;
      // Ends the writing direction, so gnuplot reads end of file and can finish. The descriptor
      // itself stays open, as the caller owns it.
      if (!writing) ::shutdown(input, SHUT_WR);
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return messages;
      constexpr std::size_t kKept = 1 << 16;
      // Beyond the limit, output is still read but dropped, so gnuplot cannot block on a full
      // socket. The test precedes the append, so the text may exceed the limit by up to one
      // buffer.
      if (messages.size() < kKept) messages.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

// Spawns gnuplot, talks to it, reaps it and only then judges the result.
void run_gnuplot(std::string_view script, const std::function<void()>& waiting) {
  Fd input;
  Fd input_child;
  Fd output;
  Fd output_child;
  socket_pair(input, input_child);
  socket_pair(output, output_child);

  FileActions actions;
  actions.dup2(input_child.get(), STDIN_FILENO);
  actions.dup2(output_child.get(), STDOUT_FILENO);
  actions.dup2(output_child.get(), STDERR_FILENO);
  // -d: no personal init file, so every machine draws the same page.
  char program[] = "gnuplot";
  char defaults[] = "-d";
  char* argv[] = {program, defaults, nullptr};
  pid_t pid = 0;
  if (const int e = posix_spawnp(&pid, program, actions.get(), nullptr, argv, environ); e != 0) {
    throw std::runtime_error("cannot start gnuplot: " + error_text(e) +
                             " (is it installed? Debian: gnuplot-nox)");
  }
  // Our copies of the child's ends must go now: while we held the writing end of its output,
  // converse() would not see end of file.
  input_child.reset();
  output_child.reset();

  bool input_broken = false;
  std::string messages;
  std::string conversation_error;
  try {
    messages = converse(input.get(), output.get(), script, input_broken, waiting);
  } catch (const std::exception& e) {
    // The error is kept until the child has been reaped, so no zombie remains, and is thrown after
    // that.
    conversation_error = e.what();
    ::kill(pid, SIGTERM);
  }
  // Closed before the wait, so that a gnuplot still reading or writing is not left blocked on us.
  input.reset();
  output.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("gnuplot: " + error_text(errno));
  }
  if (!conversation_error.empty()) throw std::runtime_error(conversation_error);
  // A script that was not fully taken counts as a failure even when the exit status is 0.
  const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !input_broken;
  if (clean) return;
  std::string what = "gnuplot failed";
  if (WIFEXITED(status)) what += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) what += " (signal " + std::to_string(WTERMSIG(status)) + ")";
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) {
    messages.pop_back();
  }
  if (!messages.empty()) what += ":\n" + messages;
  throw std::runtime_error(what);
}

}  // namespace adm1::io
