// The adm1 command on a machine as it is: outputs that are inputs, results
// that could not be complete, impossible values, a full disk behind standard
// output, signals in the middle of a run and a plug-in that declares less
// than the diagram reads. Nothing of the user's may be lost, and nothing
// impossible reported as a success.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/layout.hpp"
#include "tests/app/command.hpp"
#include "tests/app/work_dir_test.hpp"
#include "tests/support/plugins.hpp"

extern char** environ;

namespace adm1 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using adm1::testing::exit_status;
using adm1::testing::start_adm1;
using adm1::testing::Stdout;

// The processor time a process has used, from /proc; 0 where it cannot tell.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');  // the name in parentheses may hold spaces
  if (name_end == std::string::npos) return 0.0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;  // state .. cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class CliSafety : public adm1::testing::WorkDirTest {
 protected:
  CliSafety() : WorkDirTest("adm1-cli-safety-") {}
  // A character device made here, or nothing where this machine forbids it.
  std::optional<fs::path> device(const std::string& name, unsigned major, unsigned minor) const {
    const fs::path p = work(name);
    if (::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(major, minor)) != 0) return std::nullopt;
    const int fd = ::open(p.c_str(), O_WRONLY);
    if (fd < 0) return std::nullopt;  // a nodev mount
    ::close(fd);
    return p;
  }
  // A flood without inorganic carbon from 2 d on: the tank's S_IC washes
  // out faster than its bicarbonate follows, and the effluent's S_co2
  // (their difference) goes below zero soon after.
  std::string impossible_scenario() const {
    write("neg.csv", "time,Q_D,S_IC\n0,170,0.04\n2,170,0.04\n2.01,1e6,0\n5,1e6,0\n");
    write("neg.toml", "[influent]\nfile = \"neg.csv\"\n");
    return work("neg.toml").string();
  }
};

// The data rows of a results file, without its notes and header.
std::vector<std::string> data_rows(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> rows;
  bool header = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) continue;
    if (!header) {
      header = true;
      continue;
    }
    rows.push_back(line);
  }
  return rows;
}

TEST_F(CliSafety, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
  write("in.csv", "time,Q_D\n0,170\n1,180\n");
  write("s.toml", "[influent]\nfile = \"in.csv\"\n");
  fs::create_symlink("s.toml", work("s-link.toml"));
  write("r.csv", "time\n0\n");
  fs::create_symlink("r.csv", work("r-link.png"));
  const std::string scenario = work("s.toml").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"run", "--scenario", scenario, "--output", work("in.csv").string()},
       "is the influent file"},
      {{"run", "--scenario", scenario, "--output", work("s-link.toml").string()},
       "is the scenario file"},
      {{"run", "--output", work("x.png").string(), "--plot", work("x.png").string()},
       "is also --output"},
      {{"plot", work("r.csv").string(), "-o", work("r-link.png").string()}, "is the results file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = adm1(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, IsEmpty());
  }
  EXPECT_EQ(read("in.csv"), "time,Q_D\n0,170\n1,180\n");
  EXPECT_EQ(read("s.toml"), "[influent]\nfile = \"in.csv\"\n");
  EXPECT_EQ(read("r.csv"), "time\n0\n");
  EXPECT_FALSE(fs::exists(work("x.png")));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// An effluent below zero ends the run there as a failure, with the element
// by name; the rows before it are kept, and no impossible value is ever
// printed or written as a result.
TEST_F(CliSafety, StopsAtAnImpossibleEffluentKeepingTheRowsBefore) {
  const std::string scenario = impossible_scenario();
  const auto r = adm1({"run", "--scenario", scenario, "--days", "5", "--every", "0.5", "--output",
                       work("out.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("effluent S_co2 is -"));
  EXPECT_THAT(r.err, HasSubstr("kmole carbon/m3 at t = 2.0"));
  EXPECT_THAT(r.err, HasSubstr("cannot be negative"));
  EXPECT_THAT(r.err, HasSubstr("keeps the 5 rows recorded up to t = 2 d"));
  EXPECT_THAT(r.out, IsEmpty());
  const std::vector<std::string> rows = data_rows(read("out.csv"));
  ASSERT_EQ(rows.size(), 5U);
  for (const std::string& row : rows) {
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ',');) {
      ASSERT_TRUE(std::isfinite(std::stod(cell))) << row;
    }
  }

  const auto json = adm1({"run", "--scenario", scenario, "--days", "5", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.err, HasSubstr("effluent S_co2"));
  // The JSON still comes, with the failure and the last finite sample.
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_THAT(report["failure"]["reason"].get<std::string>(), HasSubstr("effluent S_co2"));
  EXPECT_EQ(report["time"], 2.0);
}

// A run that fails before its first output interval is over has nothing
// worth a file: an older results file stays as it was.
TEST_F(CliSafety, LeavesTheOldResultsWhenTheFirstIntervalFails) {
  write("out.csv", "old results\n");
  const auto r = adm1({"run", "--scenario", impossible_scenario(), "--days", "5", "--every", "200",
                       "--output", work("out.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("was left as it was"));
  EXPECT_EQ(read("out.csv"), "old results\n");
  EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(CliSafety, RefusesMoreRowsThanTheLimitBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--every", "1e-9"}, 2, "about 2e+11 rows (200 d, one every 1e-09 d)"},
      {{"--days", "1", "--every", "0.5", "--max-rows", "2"}, 2, "above the limit of 2"},
      {{"--days", "1", "--every", "0.5", "--max-rows", "3"}, 0, ""},
      {{"--days", "1", "--every", "0.3", "--max-rows", "4"}, 2, "about 5 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"run", "--output", work("out.csv").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = adm1(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_THAT(r.err, HasSubstr(c.message));
      EXPECT_THAT(r.err, HasSubstr("--max-rows"));
      EXPECT_FALSE(fs::exists(work("out.csv")));
    }
    fs::remove(work("out.csv"));
  }
}

// What the command prints must arrive: a full device or a closed standard
// output is a failure with a message, never exit status 0.
TEST_F(CliSafety, FailsWhenStandardOutputCannotBeWritten) {
  std::vector<std::pair<std::string, Stdout>> cases{{"closed", Stdout{}}};
  // The full device (1, 7) made here, never the system's own.
  const std::optional<fs::path> full = device("full", 1, 7);
  if (full) cases.emplace_back("a full device", Stdout{*full});
  for (const auto& [what, out] : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "--days", "1", "--json"},
          std::vector<std::string>{"run", "--days", "1"}, std::vector<std::string>{"scenario"}}) {
      SCOPED_TRACE(what + ": " + args.back());
      const pid_t pid = start_adm1(args, out, dir_ / "err.txt", work(""));
      ASSERT_GT(pid, 0);
      EXPECT_EQ(exit_status(pid), 1);
      EXPECT_THAT(adm1::testing::slurp(dir_ / "err.txt"), HasSubstr("cannot write"));
    }
  }
  if (!full) GTEST_SKIP() << "cannot make a device node here; the closed output passed";
}

// A full disk under the results or the plot: the write fails, and so does
// the command, naming the file.
TEST_F(CliSafety, FailsWhenAResultOrAPlotCannotBeWrittenInFull) {
  const std::optional<fs::path> full = device("full.png", 1, 7);
  if (!full) GTEST_SKIP() << "cannot make a device node here";
  fs::create_symlink("full.png", work("full.csv"));
  const auto run =
      adm1({"run", "--days", "20", "--every", "0.01", "--output", work("full.csv").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("full.csv"));
  EXPECT_THAT(run.err, HasSubstr("No space left on device"));

  ASSERT_EQ(adm1({"run", "--days", "2", "--output", work("r.csv").string()}).status, 0);
  const auto plot = adm1({"plot", work("r.csv").string(), "-o", full->string()});
  EXPECT_EQ(plot.status, 1);
  EXPECT_THAT(plot.err, HasSubstr("No space left on device"));
  EXPECT_TRUE(fs::is_symlink(work("full.csv")));
  EXPECT_TRUE(fs::is_character_file(*full));
}

// SIGINT and SIGTERM stop the run at its next step; it ends as a failing run
// does: rows in place, the time reached said, nothing temporary left.
TEST_F(CliSafety, ASignalEndsTheRunLikeAFailure) {
  struct Case {
    int signal;
    int status;
    const char* name;
    bool plot;  // --plot without --output: the rows stay in memory, no plot is drawn
  };
  const Case cases[] = {
      {SIGINT, 130, "SIGINT", false},
      {SIGTERM, 143, "SIGTERM", false},
      {SIGINT, 130, "SIGINT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.plot ? " with --plot" : ""));
    // Far longer than the test waits: the signal always comes mid-run.
    std::vector<std::string> args{"run", "--days", "36500", "--every", "0.01"};
    if (c.plot) {
      args.insert(args.end(), {"--plot", work("p.png").string()});
    } else {
      args.insert(args.end(), {"--output", work("out.csv").string()});
    }
    write("stdout.txt", "");
    const pid_t pid = start_adm1(args, Stdout{work("stdout.txt")}, dir_ / "err.txt", work(""));
    ASSERT_GT(pid, 0);
    // Rows on their way: a temporary file with something in it, or for a
    // plot alone, a run that has been integrating for a while.
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (c.plot) writing = cpu_seconds(pid) > 0.3;
      for (const auto& e : fs::recursive_directory_iterator(work(""))) {
        if (e.path().extension() == ".tmp" || e.path().extension() == ".csv") {
          std::error_code ignored;
          if (fs::file_size(e.path(), ignored) > 0) writing = true;
        }
      }
    }
    ASSERT_TRUE(writing) << "the run never started writing";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    EXPECT_EQ(exit_status(pid), c.status);
    const std::string err = adm1::testing::slurp(dir_ / "err.txt");
    EXPECT_THAT(err, HasSubstr(std::string("interrupted by ") + c.name + " at t = "));
    EXPECT_THAT(read("stdout.txt"), IsEmpty());
    if (!c.plot) {
      EXPECT_THAT(err, HasSubstr("rows recorded up to t = "));
      const std::string text = read("out.csv");
      EXPECT_THAT(text, HasSubstr("time,S_su,"));
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');  // whole rows only
      EXPECT_GE(data_rows(text).size(), 2U);
    }
    EXPECT_FALSE(fs::exists(work("p.png")));
    EXPECT_THAT(leftovers(), IsEmpty());
    fs::remove(work("out.csv"));
  }
}

// A digester plug-in with an effluent narrower than the diagram reads is
// refused before the first step, by name and with both widths; the summary
// never reads past its outputs.
TEST_F(CliSafety, RefusesAPluginNarrowerThanTheDiagram) {
  for (const char* format : {"--json", "--days"}) {
    std::vector<std::string> args{"run", "--plugin-dir", ADM1_APP_NARROW_FIXTURE_DIR, format};
    if (std::string(format) == "--days") args.emplace_back("1");
    const auto r = adm1(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("block digester (plug-in digester_ode): declares 3 output "
                                 "elements, the ode diagram needs 51"));
    EXPECT_THAT(r.out, IsEmpty());
  }
}

}  // namespace
}  // namespace adm1
