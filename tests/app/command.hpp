// Runs the adm1 executable of this build as a user would, without a shell,
// and collects its exit status and both output streams.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/plugins.hpp"

// Launches the program under test in two ways. run_adm1 blocks until the child ends and returns
// everything at once; start_adm1 returns the pid straight away, so a test can signal the child and
// then collect it with exit_status. Output goes to files rather than pipes, so nobody has to drain
// it while the child runs, and slurp reads it back afterwards.
extern char** environ;

namespace adm1::testing {

struct CommandResult {
  int status = -1;  // exit status; -1 if the process did not exit normally
  std::string out;
  std::string err;
};

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline CommandResult run_adm1(const std::vector<std::string>& args,
                              const std::filesystem::path& scratch) {
  // The names are fixed, so a second call with the same scratch directory overwrites the first
  // call's output.
  const std::filesystem::path out_file = scratch / "stdout.txt";
  const std::filesystem::path err_file = scratch / "stderr.txt";
  const std::string program = (plugin_dir() / "adm1").string();
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of `storage`, so it must not grow or change from here
  // until the spawn.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CommandResult result;
  // posix_spawn returns an error number instead of setting errno. No child exists then, so there
  // is nothing to wait for and status stays -1.
  if (spawned != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = slurp(out_file);
  result.err = slurp(err_file);
  return result;
}

// Where the child's standard output goes.
struct Stdout {
  std::optional<std::filesystem::path> file;  // none: closed
};

// Starts adm1 without waiting, standard error to `err`, TMPDIR set to `tmp`
// and `env` ("NAME=value") added to the environment.
inline pid_t start_adm1(const std::vector<std::string>& args, const Stdout& out,
                        const std::filesystem::path& err, const std::filesystem::path& tmp,
                        const std::vector<std::string>& env_added = {}) {
  const std::string program = (plugin_dir() / "adm1").string();
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage{"TMPDIR=" + tmp.string()};
  env_storage.insert(env_storage.end(), env_added.begin(), env_added.end());
  // Inherited entries come after the added ones, and only TMPDIR is filtered. Another name given
  // in `env_added`, such as PATH, therefore appears twice, with the added value first.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env_storage.emplace_back(*e);
  }
  std::vector<char*> env;
  for (std::string& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out.file) {
    // Without O_CREAT or O_TRUNC the file must already exist, and old content is not cleared.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.file->c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return e == 0 ? pid : -1;
}

// The exit status, or -1 if the process was killed.
inline int exit_status(pid_t pid) {
  // Blocks until the child ends and reaps it, so call it once per pid. A child that handles
  // SIGTERM (15) and exits with 128 + 15 gives 143.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace adm1::testing
