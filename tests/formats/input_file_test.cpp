// Input files that are not what they seem: every reader takes only regular
// files below its size limit, and refuses the rest at once, with a message
// that says what it found; a FIFO without a writer must not hang the read.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/formats/influent_csv.hpp"
#include "app/formats/results_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "app/formats/text_file.hpp"
#include "scenarios/scenario.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::write_file;

std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const text::InputError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(InputFile, EveryReaderRefusesWhatIsNotARegularFile) {
  const TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::vector<std::pair<fs::path, std::string>> cases{
      {dir / "folder", "a directory, not a file"},
      {dir / "fifo", "a FIFO, not a file"},
      {dir / "missing", "No such file or directory"},
  };
  // The zero device (1, 5) made here: reading it would never end.
  if (::mknod((dir / "zero").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
    const int fd = ::open((dir / "zero").c_str(), O_RDONLY);
    if (fd >= 0) {
      ::close(fd);
      cases.emplace_back(dir / "zero", "a character device, not a file");
    }
  }
  const bool has_device = cases.size() == 4;
  const std::array readers{
      std::function<void(const fs::path&)>(
          [](const fs::path& f) { read_scenario_file(f, scenarios::default_scenario()); }),
      std::function<void(const fs::path&)>([](const fs::path& f) { read_influent_csv(f); }),
      std::function<void(const fs::path&)>([](const fs::path& f) { read_results_csv(f); }),
  };
  for (const auto& reader : readers) {
    for (const auto& [file, message] : cases) {
      SCOPED_TRACE(file);
      const std::string m = refusal([&] { reader(file); });
      EXPECT_THAT(m, HasSubstr(message));
      EXPECT_THAT(m, HasSubstr(file.string()));
    }
  }
  if (!has_device) GTEST_SKIP() << "cannot make a usable device node here; the rest passed";
}

TEST(InputFile, RefusesASocket) {
  const TempDir dir;
  const fs::path path = dir / "socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) GTEST_SKIP() << "path too long to bind";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string m = refusal([&] { read_influent_csv(path); });
  ::close(fd);
  EXPECT_THAT(m, HasSubstr("cannot read influent file '" + path.string() + "'"));
}

TEST(InputFile, RefusesTextAboveTheLimitOfItsKind) {
  const TempDir dir;
  // A comment is valid TOML, so only the size can be wrong.
  const std::string big = "#" + std::string(kMaxScenarioBytes, 'x') + "\n";
  write_file(dir / "big.toml", big);
  const std::string limit = "above the limit for a scenario file of 1048576 bytes (1.0 MiB)";
  EXPECT_THAT(refusal([&] { read_scenario_file(dir / "big.toml", scenarios::default_scenario()); }),
              HasSubstr(limit));
  EXPECT_THAT(
      refusal([&] { parse_scenario(big, "text.toml", dir.path(), scenarios::default_scenario()); }),
      HasSubstr("text.toml: " + std::to_string(big.size()) + " bytes"));
  // Just at the limit is read.
  const std::string fits = "#" + std::string(kMaxScenarioBytes - 2, 'x') + "\n";
  write_file(dir / "fits.toml", fits);
  EXPECT_EQ(refusal([&] { read_scenario_file(dir / "fits.toml", scenarios::default_scenario()); }),
            "accepted");
  // The influent and results limits are too large to write here; the check
  // is the same one.
  EXPECT_THAT(
      refusal([] { check_text_size("0123456789", "x.csv", "results file", 9); }),
      HasSubstr("x.csv: 10 bytes (0.0 MiB), above the limit for a results file of 9 bytes"));
  EXPECT_EQ(refusal([] { check_text_size("012345678", "x.csv", "influent file", 9); }), "accepted");
}

}  // namespace
}  // namespace adm1::formats
