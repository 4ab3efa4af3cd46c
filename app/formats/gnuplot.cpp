// Running gnuplot: spawned directly (no shell), its script written to a
// socket on its standard input, its messages collected from another.
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/formats/file_descriptor.hpp"
#include "app/formats/plot.hpp"
#include "app/formats/temporary_files.hpp"

// POSIX leaves this declaration to the program; it hands gnuplot our environment at the spawn.
extern char** environ;

namespace adm1::formats {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

// A connected pair; a socket rather than a pipe so that send() can refuse
// SIGPIPE if gnuplot dies early, instead of killing us.
void socket_pair(FileDescriptor& ours, FileDescriptor& theirs) {
  std::array<int, 2> fds{};
  // Close-on-exec keeps these descriptors out of gnuplot, except for the copies dup2 makes, which
  // do not carry the flag. If gnuplot inherited our end of its own input, it would not see that
  // input end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) {
    throw std::runtime_error(fmt::format("cannot start gnuplot: {}", error_text(errno)));
  }
  ours.reset(fds[0]);
  theirs.reset(fds[1]);
}

// Owns the list of descriptor changes the child makes before gnuplot starts. Not copyable, since
// the list must be destroyed once.
class FileActions {
 public:
  FileActions() {
    if (const int e = posix_spawn_file_actions_init(&actions_); e != 0) {
      throw std::runtime_error(fmt::format("cannot start gnuplot: {}", error_text(e)));
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  // Records the change for the spawn; nothing is duplicated in this process.
  void dup2(int from, int to) {
    if (const int e = posix_spawn_file_actions_adddup2(&actions_, from, to); e != 0) {
      throw std::runtime_error(fmt::format("cannot start gnuplot: {}", error_text(e)));
    }
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// gnuplot starts with every signal unblocked and at its default action,
// whatever this process has blocked while it runs (a command holds back the
// signals that stop it), so that Ctrl-C reaches it too.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int e = posix_spawnattr_init(&attributes_); e != 0) {
      throw std::runtime_error(fmt::format("cannot start gnuplot: {}", error_text(e)));
    }
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Handlers fall back to the default across an exec by themselves, but an ignored signal stays
    // ignored unless it is named here.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) {
      sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // Without these flags the spawn would disregard the mask and the set stored above.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// Reads what is ready on `fd` into `sink`; false at its end.
bool drain(int fd, const std::function<void(std::string_view)>& sink) {
  // One read a call, of at most 65536 bytes, so that a busy stream gives the caller's poll loop
  // its turn. The loop repeats just for a read a signal interrupted.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error other than EINTR counts as the end of the stream, like a read of 0 bytes.
    if (n <= 0) return false;
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
  }
}

// Feeds the script and gathers gnuplot's messages, and its standard output
// into `picture` if there is one, until it closes both.
std::string converse(int input, int output, int picture_fd, std::string_view script,
                     bool& input_broken, const std::function<void()>& waiting,
                     const std::function<void(std::string_view)>& picture) {
  // With a `waiting` callback, poll returns after 100 ms at the latest, so the callback runs about
  // ten times a second while gnuplot is silent. Without one, poll sleeps until something happens.
  constexpr int kTickMs = 100;
  std::string messages;
  const auto keep_message = [&messages](std::string_view text) {
    constexpr std::size_t kKept = 1 << 16;
    // The size is tested before the append, so one last read may carry the text past 65536 bytes.
    // Later messages are still read and dropped: left unread, they could fill the socket and stall
    // gnuplot.
    if (messages.size() < kKept) messages.append(text);
  };
  std::size_t sent = 0;
  bool writing = !script.empty();
  bool talking = true;
  bool drawing = picture_fd >= 0;
  // With nothing to send, the input ends at once; gnuplot would otherwise wait for commands.
  if (!writing) ::shutdown(input, SHUT_WR);
  // Unsent script does not keep the loop going: once gnuplot has closed its outputs there is no
  // one to send it to.
  while (talking || drawing) {
    // poll passes over a negative descriptor and clears its revents, so a finished stream drops
    // out while the three keep their fixed places.
    std::array<pollfd, 3> fds{{{talking ? output : -1, POLLIN, 0},
                               {writing ? input : -1, POLLOUT, 0},
                               {drawing ? picture_fd : -1, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), waiting ? kTickMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(fmt::format("gnuplot: {}", error_text(errno)));
    }
    // May throw to stop the run; run_gnuplot catches that and ends the process.
    if (waiting) waiting();
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::send(input, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        input_broken = true;  // gnuplot stopped reading; its messages say why
        writing = false;
      } else if (n > 0) {
        // A send may take part of the script, or be interrupted; `sent` marks where the next round
        // goes on.
        sent += static_cast<std::size_t>(n);
      }
      if (sent == script.size()) writing = false;
      // Ends gnuplot's input, which is what lets it finish and close its outputs. This shuts the
      // writing side; the descriptor remains the caller's to close.
      if (!writing) ::shutdown(input, SHUT_WR);
    }
    // A hang-up can arrive with data still waiting, so it leads to a read and not straight to the
    // end.
    if (talking && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      talking = drain(output, keep_message);
    }
    if (drawing && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      drawing = drain(picture_fd, picture);
    }
  }
  return messages;
}

}  // namespace

void run_gnuplot(std::string_view script, const std::function<void()>& waiting,
                 const std::function<void(std::string_view)>& picture) {
  // Owned from the start, so that a throw at any later step closes what is open. Without `picture`
  // the drawn pair stays at -1, which converse takes as no picture.
  FileDescriptor input;
  FileDescriptor input_child;
  FileDescriptor output;
  FileDescriptor output_child;
  FileDescriptor drawn;
  FileDescriptor drawn_child;
  socket_pair(input, input_child);
  socket_pair(output, output_child);
  if (picture) socket_pair(drawn, drawn_child);

  FileActions actions;
  actions.dup2(input_child.get(), STDIN_FILENO);
  // With a picture to collect, standard output carries its bytes alone and messages come by
  // standard error; otherwise both go to the messages.
  actions.dup2(picture ? drawn_child.get() : output_child.get(), STDOUT_FILENO);
  actions.dup2(output_child.get(), STDERR_FILENO);
  SpawnAttributes attributes;
  // -d: no personal init file, so every machine draws the same page.
  char program[] = "gnuplot";
  char defaults[] = "-d";
  char* argv[] = {program, defaults, nullptr};
  pid_t pid = 0;
  // Looks gnuplot up on PATH, and returns the error number instead of setting errno.
  if (const int e = posix_spawnp(&pid, program, actions.get(), attributes.get(), argv, environ);
      e != 0) {
    throw std::runtime_error(fmt::format(
        "cannot start gnuplot: {} (is it installed? Debian: gnuplot-nox)", error_text(e)));
  }
  // Our copies of the child's ends must go: while one is open, reading the other end finds no end
  // even after gnuplot has exited.
  input_child.reset();
  output_child.reset();
  drawn_child.reset();

  bool input_broken = false;
  std::string messages;
  // Whatever ends the conversation early (a failed write of the picture, a
  // stop request from `waiting`), gnuplot is stopped and reaped first.
  std::exception_ptr conversation_error;
  try {
    messages =
        converse(input.get(), output.get(), drawn.get(), script, input_broken, waiting, picture);
  } catch (...) {
    conversation_error = std::current_exception();
    ::kill(pid, SIGTERM);
  }
  // Before the wait: a gnuplot still writing then gets an error instead of blocking on a full
  // socket while we wait for it.
  input.reset();
  output.reset();
  drawn.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(fmt::format("gnuplot: {}", error_text(errno)));
  }
  if (conversation_error) std::rethrow_exception(conversation_error);
  // Exit status 0 is not enough: if the input broke, gnuplot did not get the whole script.
  const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !input_broken;
  if (clean) return;
  std::string what = "gnuplot failed";
  if (WIFEXITED(status)) {
    fmt::format_to(std::back_inserter(what), " (exit status {})", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    fmt::format_to(std::back_inserter(what), " (signal {})", WTERMSIG(status));
  }
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) {
    messages.pop_back();
  }
  if (!messages.empty()) fmt::format_to(std::back_inserter(what), ":\n{}", messages);
  throw std::runtime_error(what);
}

void run_gnuplot(const PlotScript& script, const std::function<void()>& waiting,
                 const std::function<void(std::string_view)>& picture) {
  if (script.data.empty()) {
    run_gnuplot(script.text, waiting, picture);
    return;
  }
  // In scope until run_gnuplot returns, as gnuplot opens the files by name while it runs.
  const TemporaryDirectory dir("adm1-plot", "the plot's data");
  std::string names;
  for (std::size_t k = 0; k < script.data.size(); ++k) {
    const PlotData& block = script.data[k];
    const std::filesystem::path file = dir.path() / fmt::format("data{}.bin", k);
    {
      // The doubles go out as raw bytes in this machine's order; gnuplot runs on the same machine.
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(block.values.data()),
                static_cast<std::streamsize>(block.values.size() * sizeof(double)));
      // Closed before the test, because buffered data may be written, and fail, just then.
      out.close();
      if (!out) {
        throw std::runtime_error(fmt::format("cannot write the plot's data into {}: {}",
                                             file.string(), error_text(errno)));
      }
    }
    // One gnuplot variable per block, set ahead of the script's text so that the text can name the
    // files by it.
    fmt::format_to(std::back_inserter(names), "{} = {}\n", block.name,
                   gnuplot_quote(file.string()));
  }
  names += script.text;
  run_gnuplot(names, waiting, picture);
}

}  // namespace adm1::formats
