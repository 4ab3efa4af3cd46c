// What every command guarantees, whichever it is: no output onto a file it
// reads, every signal that stops a program handled alike (what was finished
// kept, nothing temporary left, 128 + the signal), an end at once when no
// loop can see the signal, plug-ins that are files, and exit statuses that
// say whether the input or the work failed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/command.hpp"
#include "tests/app/work_dir_test.hpp"

extern char** environ;

namespace adm1 {
namespace {

namespace fs = std::filesystem;
using adm1::testing::exit_status;
using adm1::testing::slurp;
using adm1::testing::start_adm1;
using adm1::testing::Stdout;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class CommandReliability : public adm1::testing::WorkDirTest {
 protected:
  CommandReliability() : WorkDirTest("adm1-reliability-") {}
  // Waits until a temporary file in the work directory (or below) holds at
  // least `bytes`; false after a minute.
  bool wait_for_temporary(std::uintmax_t bytes) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::recursive_directory_iterator(work(""))) {
        std::error_code ignored;
        if (e.path().extension() == ".tmp" && fs::file_size(e.path(), ignored) >= bytes &&
            !ignored) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string err() const { return slurp(dir_ / "err.txt"); }
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    write("stdout.txt", "");
    return start_adm1(args, Stdout{work("stdout.txt")}, dir_ / "err.txt", work(""), env);
  }
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Each command's output is a file of its own in the test's directory; the
// work is far longer than the test waits, so the signal always comes
// mid-way. What was finished is in place when the command has ended.
TEST_F(CommandReliability, EverySignalStopsEveryCommandKeepingWhatWasDone) {
  write("sweep.toml",
        "[parameters]\nk_dis = [0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8]\n"
        "[run]\ndays = 20000\nmax_step = 0.05\n[record]\nend = [\"pH\"]\n");
  // Short steps keep the sensitivity runs busy too.
  write("slow.toml", "[run]\nmax_step = 0.05\n");
  struct Command {
    const char* name;
    std::vector<std::string> args;
  };
  const Command commands[] = {
      {"run", {"run", "--days", "36500", "--every", "0.01", "--output", work("out.csv")}},
      {"sweep", {"sweep", work("sweep.toml"), "--jobs", "1", "--output", work("out.csv")}},
      {"sensitivity",
       {"sensitivity", "-p", "k_dis,k_hyd_ch,k_hyd_pr,k_hyd_li,k_m_su,k_m_aa,k_m_fa,k_m_c4",
        "--days", "36500", "--scenario", work("slow.toml"), "--jobs", "1", "--output",
        work("out.csv")}},
  };
  const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},
                                                 {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
                                                 {SIGXFSZ, "SIGXFSZ"}, {SIGPIPE, "SIGPIPE"}};
  for (const Command& c : commands) {
    for (const auto& [signal, name] : signals) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      const pid_t pid = start(c.args);
      ASSERT_GT(pid, 0);
      // The run's rows, or the table's header, on their way.
      ASSERT_TRUE(wait_for_temporary(std::string(c.name) == "sensitivity" ? 0 : 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_EQ(::kill(pid, signal), 0);
      EXPECT_EQ(exit_status(pid), 128 + signal);
      const std::string message = err();
      EXPECT_THAT(message, HasSubstr(std::string("interrupted by ") + name));
      EXPECT_THAT(message, Not(HasSubstr("ended at once")));
      const std::string text = read("out.csv");
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');  // whole rows only
      if (std::string(c.name) == "run") {
        EXPECT_THAT(message, HasSubstr("rows recorded up to t = "));
        EXPECT_THAT(text, HasSubstr("time,S_su,"));
      } else if (std::string(c.name) == "sweep") {
        // One row a run: done, stopped mid-way, or not started.
        EXPECT_EQ(count_of(text, "\n"), 2U + 11U);
        EXPECT_THAT(text, HasSubstr(std::string(",not run: interrupted by ") + name + "\n"));
        EXPECT_THAT(message, HasSubstr("runs that were started"));
      } else {
        EXPECT_THAT(text, HasSubstr("time,output,output_unit,parameter,"));
        EXPECT_THAT(message, HasSubstr("parameters whose runs were done"));
      }
      EXPECT_THAT(read("stdout.txt"), IsEmpty());
      EXPECT_THAT(leftovers(), IsEmpty());
      fs::remove(work("out.csv"));
    }
  }
}

// A trace of steady states stops at its next step: its table and its JSON
// keep the points traced so far, on the branch as far as it went, and the
// plot asked for is not drawn. The slow digester makes the trace last
// seconds beside its start, so the signal comes while it steps.
TEST_F(CommandReliability, EverySignalStopsASteadyTraceKeepingItsPoints) {
  const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},
                                                 {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
                                                 {SIGXFSZ, "SIGXFSZ"}, {SIGPIPE, "SIGPIPE"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    const pid_t pid =
        start({"steady", "--plugin-dir", ADM1_APP_SLOW_FIXTURE_DIR, "--trace", "X_ch=1:300",
               "--json", "--output", work("trace.csv"), "--plot", work("trace.png")});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_temporary(0));  // the table's, made before the trace starts
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(exit_status(pid), 128 + signal);
    const std::string message = err();
    EXPECT_THAT(message,
                HasSubstr(std::string("interrupted by ") + name + "; the trace keeps the "));
    EXPECT_THAT(message, HasSubstr("points traced so far in '" + work("trace.csv").string()));
    EXPECT_THAT(message, Not(HasSubstr("ended at once")));
    const std::string table = read("trace.csv");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), '\n');
    EXPECT_THAT(table, HasSubstr("branch,X_ch,arclength,pH,"));
    const auto report = nlohmann::json::parse(read("stdout.txt"));
    ASSERT_EQ(report["branches"].size(), 1U);
    const auto& branch = report["branches"][0];
    EXPECT_FALSE(branch["complete"].get<bool>());
    EXPECT_THAT(branch["end"].get<std::string>(), HasSubstr("stopped on request at "));
    const auto& values = branch["points"]["value"];
    // Under way: past its start, short of the end of the range, and every
    // point of the JSON a row of the table.
    ASSERT_GE(values.size(), 2U);
    EXPECT_GT(values.back().get<double>(), 1.0);
    EXPECT_LT(values.back().get<double>(), 300.0);
    EXPECT_EQ(count_of(table, "\n1,"), values.size());
    EXPECT_FALSE(fs::exists(work("trace.png")));
    EXPECT_THAT(leftovers(), IsEmpty());
    fs::remove(work("trace.csv"));
  }
}

// gnuplot reads a plot's data from files in a private directory of the
// command's: gone when the plot is drawn, and gone when a signal ends the
// command while gnuplot draws (here a stand-in that never finishes), an
// older plot then left as it was.
TEST_F(CommandReliability, APlotsDataFilesGoWhateverEndsThePlot) {
  ASSERT_EQ(exit_status(start({"run", "--days", "5", "--output", work("r.csv")})), 0);
  const std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  bool gnuplot = false;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t colon = std::min(path.find(':', at), path.size());
    gnuplot = gnuplot || ::access((path.substr(at, colon - at) + "/gnuplot").c_str(), X_OK) == 0;
    at = colon + 1;
  }
  if (gnuplot) {
    ASSERT_EQ(exit_status(start({"plot", work("r.csv"), "--output", work("p.png")})), 0) << err();
    EXPECT_EQ(read("p.png").substr(0, 4), "\x89PNG");
    EXPECT_THAT(leftovers(), IsEmpty());
  }
  fs::create_directories(work("bin"));
  write("bin/gnuplot", "#!/bin/sh\nexec sleep 5\n");
  fs::permissions(work("bin/gnuplot"), fs::perms::owner_all);
  write("p.png", "older plot");
  const pid_t pid = start({"plot", work("r.csv"), "--output", work("p.png")},
                          {"PATH=" + work("bin").string() + ":" + path});
  ASSERT_GT(pid, 0);
  const auto data_dir = [this] {
    for (const auto& e : fs::directory_iterator(work(""))) {
      if (e.path().filename().string().starts_with("adm1-plot-")) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!data_dir() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(data_dir());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(exit_status(pid), 128 + SIGTERM);
  EXPECT_THAT(err(), HasSubstr("interrupted by SIGTERM"));
  EXPECT_EQ(read("p.png"), "older plot");
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A pipe whose reader goes away mid-run: the run ends as at any other
// signal, with the status of SIGPIPE and a message, never silently.
TEST_F(CommandReliability, AResultsPipeThatLosesItsReaderEndsWithSigpipe) {
  const fs::path fifo = work("results.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const pid_t pid = start({"run", "--days", "36500", "--every", "0.01", "--output", fifo});
  ASSERT_GT(pid, 0);
  // Until the run opens the pipe, a read finds no writer and returns 0.
  char buffer[4096];
  std::size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got < 3 * sizeof buffer && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_GE(got, 3 * sizeof buffer) << "the run wrote nothing to the pipe";
  ::close(reader);
  EXPECT_EQ(exit_status(pid), 128 + SIGPIPE);
  EXPECT_THAT(err(), HasSubstr("interrupted by SIGPIPE"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A results file that reaches the process's file size limit: the run stops
// as at SIGXFSZ from another process, keeping the whole rows that fit.
TEST_F(CommandReliability, AFileSizeLimitKeepsTheRowsThatFit) {
  constexpr rlim_t kLimit = 300 * 1024;  // bytes
  const std::string program = (adm1::testing::plugin_dir() / "adm1").string();
  std::vector<std::string> storage{program,   "run",  "--days",   "36500",
                                   "--every", "0.01", "--output", work("out.csv")};
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err_file = (dir_ / "err.txt").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit{kLimit, kLimit};
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(99);
    }
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(98);
  }
  EXPECT_EQ(exit_status(pid), 128 + SIGXFSZ);
  EXPECT_THAT(err(), HasSubstr("interrupted by SIGXFSZ at t = "));
  EXPECT_THAT(err(), HasSubstr("File too large, the largest file this process may write"));
  EXPECT_THAT(err(), HasSubstr("keeps the "));
  const std::string text = read("out.csv");
  EXPECT_LE(text.size(), kLimit);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');  // whole rows only
  EXPECT_THAT(text, HasSubstr("time,S_su,"));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A signal no stepping loop will see — the plug-in never returns from its
// start, or hangs in a step — or a second signal ends the program at once,
// its temporary files removed and an older output left as it was.
TEST_F(CommandReliability, ASignalNoLoopSeesOrASecondOneEndsAtOnce) {
  struct Case {
    const char* hang;
    int first;
    int second;  // 0: none
    const char* name;
  };
  const Case cases[] = {
      {"start", SIGTERM, 0, "SIGTERM"},
      {"step", SIGHUP, 0, "SIGHUP"},
      {"step", SIGINT, SIGINT, "SIGINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hang) + " " + c.name);
    write("out.csv", "old results\n");
    // Rows enough before t = 0.5 d to fill the writer's buffer.
    const fs::path mark = dir_ / "hanging";
    fs::remove(mark);
    const pid_t pid =
        start({"run", "--plugin-dir", ADM1_APP_HANGING_FIXTURE_DIR, "--days", "10", "--every",
               "0.0002", "--output", work("out.csv")},
              {std::string("ADM1_TEST_HANG=") + c.hang, "ADM1_TEST_HANG_MARK=" + mark.string()});
    ASSERT_GT(pid, 0);
    // Signalled only once the callback is stuck: a slow (sanitizer) build
    // would otherwise still be stepping, and its loop would see the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(mark) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(mark));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, c.first), 0);
    if (c.second != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ(::kill(pid, c.second), 0);
    }
    EXPECT_EQ(exit_status(pid), 128 + c.first);
    EXPECT_THAT(err(), HasSubstr(std::string("interrupted by ") + c.name + "; ended at once"));
    EXPECT_EQ(read("out.csv"), "old results\n");
    EXPECT_THAT(leftovers(), IsEmpty());
  }
}

// Every output of every command against every file it reads, by name and
// by inode (a hard link is the same file): refused before anything runs,
// the inputs untouched.
TEST_F(CommandReliability, NoCommandWritesOntoAFileItReads) {
  const std::string influent = "time,Q_D\n0,170\n1,180\n";
  write("in.csv", influent);
  write("base.toml", "[influent]\nfile = \"in.csv\"\n");
  const std::string study =
      "scenario = \"base.toml\"\n[parameters]\nk_dis = [0.4, 0.5]\n"
      "[run]\ndays = 2\n[record]\nend = [\"pH\"]\n";
  write("study.toml", study);
  write("s.toml", "[run]\ndays = 2\n");
  ASSERT_EQ(::link(work("in.csv").c_str(), work("in-link.csv").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"sweep", work("study.toml"), "--output", work("study.toml")}, "is the sweep file"},
      {{"sweep", work("study.toml"), "--output", work("base.toml")}, "is the scenario file"},
      {{"sweep", work("study.toml"), "--output", work("in-link.csv")}, "is the influent file"},
      {{"sensitivity", "-p", "k_dis", "--scenario", work("s.toml"), "--output", work("s.toml")},
       "is the scenario file"},
      {{"sensitivity", "-p", "k_dis", "--scenario", work("base.toml"), "--output", work("in.csv")},
       "is the influent file"},
      {{"steady", "--scenario", work("s.toml"), "--save-state", work("s.toml")},
       "is the scenario file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + ": " + c.message);
    const auto r = adm1(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, IsEmpty());
  }
  EXPECT_EQ(read("in.csv"), influent);
  EXPECT_EQ(read("study.toml"), study);
  EXPECT_EQ(read("base.toml"), "[influent]\nfile = \"in.csv\"\n");
  EXPECT_EQ(read("s.toml"), "[run]\ndays = 2\n");
  EXPECT_THAT(leftovers(), IsEmpty());
}

// A study that cannot start any run is a set-up error; one whose runs all
// fail has failed; partial failures are counted, and --strict fails them.
TEST_F(CommandReliability, AStudysExitStatusSaysWhatFailed) {
  fs::create_directories(work("no-plugins"));
  write("all.toml",
        "[volumes]\nV_liq = 1\n[parameters]\nk_dis = [1e300, 1e301]\n"
        "[run]\ndays = 2\n[record]\nend = [\"pH\"]\n");
  write("some.toml",
        "[volumes]\nV_liq = 1\n[parameters]\nk_dis = [0.5, 1e300]\n"
        "[run]\ndays = 2\n[record]\nend = [\"pH\"]\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"sweep", work("some.toml"), "--plugin-dir", work("no-plugins")}, 2, "no run could start"},
      {{"sweep", work("all.toml")}, 1, "every one of the 2 runs failed"},
      {{"sweep", work("some.toml")}, 0, "1 of 2 runs failed"},
      {{"sweep", work("some.toml"), "--strict"}, 1, "1 of 2 runs failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = adm1(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    if (c.status == 2) {
      EXPECT_THAT(r.out, IsEmpty());  // no table of failures
    }
  }
}

// A plug-in that is a FIFO would hold dlopen for ever, and a directory is
// no library: both are refused by name before loading, as `blocks` skips them.
TEST_F(CommandReliability, RunRefusesPluginsThatAreNotRegularFiles) {
  fs::create_directories(work("fifo"));
  ASSERT_EQ(::mkfifo(work("fifo/libdigester_ode.so").c_str(), 0600), 0);
  fs::create_directories(work("dir/libdigester_ode.so"));
  for (const auto& [dir, kind] :
       {std::pair{"fifo", "(a FIFO)"}, std::pair{"dir", "(a directory)"}}) {
    SCOPED_TRACE(kind);
    const auto r = adm1({"run", "--days", "1", "--plugin-dir", work(dir)});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(std::string("libdigester_ode.so is not a regular file ") + kind));
  }
}

// Whatever the parser refuses is bad input, exit status 2, not CLI11's own
// codes; numbers in messages are short.
TEST_F(CommandReliability, CommandLineFaultsExitTwoWithShortNumbers) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"run", "--days", "many"}, "--days"},
      {{"run", "--max-rows", "-5"}, "--max-rows"},
      {{"run", "--days"}, "--days"},
      {{"sweep"}, "file"},
      {{"sweep", "a.toml", "--jobs", "0"}, "--jobs"},
      {{"steady", "--tolerance", "-1e300"}, "got -1e+300"},
      {{"sensitivity", "-p", "k_dis", "--days", "-1e300"}, "got -1e+300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    const auto r = adm1(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, Not(HasSubstr("00000000000000000000")));
  }
}

// `plot` and `run --plot` refuse the same picture alike: the same status
// and the same words.
TEST_F(CommandReliability, PlotAndRunAgreeOnTheSameFault) {
  ASSERT_EQ(adm1({"run", "--days", "1", "--output", work("r.csv")}).status, 0);
  for (const std::string picture : {"r.gif", "r.csv"}) {
    SCOPED_TRACE(picture);
    const auto run = adm1({"run", "--days", "1", "--plot", work(picture)});
    const auto plot = adm1({"plot", work("r.csv"), "-o", work(picture)});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(plot.status, 2);
    if (picture == "r.gif") {
      const auto words = [](const std::string& err) { return err.substr(err.find(": ") + 2); };
      EXPECT_EQ(words(run.err), words(plot.err));
    }
  }
}

// Far from t = 0 the run's times cannot be told apart: such a start is
// refused, not reported as a run that ended where it began.
TEST_F(CommandReliability, RefusesARunWhoseTimesCannotBeToldApart) {
  write("far.toml", "[run]\nstart = 1e14\ndays = 200\n");
  const auto far = adm1({"run", "--scenario", work("far.toml")});
  EXPECT_EQ(far.status, 2);
  EXPECT_THAT(far.err,
              HasSubstr("= 1e+14 d: at that time the run tells times apart only to 100 d, too "
                        "coarse for a run of 200 d"));
  EXPECT_THAT(far.out, IsEmpty());

  ASSERT_EQ(adm1({"run", "--days", "1", "--states", "--output", work("r.csv")}).status, 0);
  std::string text = read("r.csv");
  const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
  text = text.substr(0, last) + "1e300" + text.substr(text.find(',', last));
  write("late.csv", text);
  const auto late = adm1({"run", "--continue", work("late.csv"), "--days", "10"});
  EXPECT_EQ(late.status, 2);
  EXPECT_THAT(late.err, HasSubstr("too coarse for a run of 10 d"));
}

}  // namespace
}  // namespace adm1
