// Output files as the user's machine has them: regular files keep their
// mode and owner, links and special files are never replaced by a regular
// file, hard links are refused, and whatever fails leaves the old file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "app/formats/file_identity.hpp"
#include "app/formats/replacement_file.hpp"
#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Uses lstat, so a symbolic link is reported as a link and not as the file it names. On failure
// the test is marked failed and a zeroed status is returned, which matches no file type.
struct stat status_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) ADD_FAILURE() << "lstat " << p << ": " << std::strerror(errno);
  return st;
}

// Runs the full sequence of open, write and commit. Without the commit the target would keep its
// old content.
void replace(const fs::path& target, const std::string& text) {
  ReplacementFile file(target, "results");
  file.write(text);
  file.commit();
}

TEST(ReplacementFile, KeepsTheModeOfTheFileItReplaces) {
  // 0444 matters most here: the old file may not be written, yet it can still be replaced. chmod
  // sets each mode exactly, whatever the umask made of the new file.
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    const TempDir dir;
    write_file(dir / "out.csv", "old\n");
    ASSERT_EQ(::chmod((dir / "out.csv").c_str(), mode), 0);
    replace(dir / "out.csv", "new\n");
    EXPECT_EQ(read_file(dir / "out.csv"), "new\n");
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(status_of(dir / "out.csv").st_mode & 07777, mode);
    // The target is the sole entry left, so no temporary file stays behind after a commit.
    EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
  }
}

TEST(ReplacementFile, KeepsTheOwnerWherePermitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another owner";
  const TempDir dir;
  write_file(dir / "out.csv", "old\n");
  // Numeric ids need no account on the machine. They differ from the superuser's 0, so a new file
  // left with its creator's owner would be noticed.
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  ASSERT_EQ(::chown((dir / "out.csv").c_str(), kOwner, kGroup), 0);
  replace(dir / "out.csv", "new\n");
  const struct stat st = status_of(dir / "out.csv");
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(read_file(dir / "out.csv"), "new\n");
}

TEST(ReplacementFile, FollowsSymbolicLinksAndReplacesWhatTheyName) {
  // The link text is stored as given, so the same string names the target both from the link and
  // when joined to dir.
  struct Case {
    std::string what;
    std::string link_to;  // relative to the link's own directory
    bool target_exists;
  };
  const Case cases[] = {
      {"a link to a file beside it", "real.csv", true},
      {"a link into another directory", "sub/real.csv", true},
      {"a link to a name not yet taken", "sub/real.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    // Made for every case, since the link to a name not yet taken still needs an existing
    // directory to create its file in.
    fs::create_directory(dir / "sub");
    if (c.target_exists) write_file(dir / c.link_to, "old\n");
    fs::create_symlink(c.link_to, dir / "link.csv");
    replace(dir / "link.csv", "new\n");
    // A rename onto the link's own path would turn it into a regular file; these checks require
    // the link and its text to survive.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(fs::read_symlink(dir / "link.csv"), c.link_to);
    EXPECT_EQ(read_file(dir / c.link_to), "new\n");
    // symlink_status does not follow links, so the target itself must be a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.link_to)));
    // Both directories are searched, because a temporary file could be left beside the link or
    // beside its target.
    for (const fs::path& d : {dir.path(), dir / "sub"}) {
      for (const auto& entry : fs::directory_iterator(d)) {
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tmp")));
      }
    }
  }
}

TEST(ReplacementFile, WritesAFifoInPlaceWhileItIsRead) {
  const TempDir dir;
  const fs::path fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end first, so the writer finds a reader there.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // With O_NONBLOCK the reading end opens at once even though no writer exists yet; a blocking
  // open would wait here for ever.
  ASSERT_GE(fd, 0);
  // More than a pipe holds, so the writer must wait for the reader.
  const std::string rows = "time,S_su\n" + std::string(1 << 18, '7') + "\n";
  {
    // The constructor opens the writing end. That must happen before the reader starts, since a
    // read from a FIFO without a writer returns 0, which the loop below takes as the end.
    ReplacementFile file(fifo, "results");
    EXPECT_TRUE(file.in_place());
    // Blocking mode is restored before reading. Otherwise an empty pipe would give -1 and end the
    // loop before all the text had arrived.
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    // A thread of its own is forced with launch::async. A deferred task would not run until get,
    // while write below would already be stuck on a full pipe.
    auto read = std::async(std::launch::async, [fd] {
      std::string text;
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      }
      return text;
    });
    file.write(rows);
    file.commit();
    // The reader finishes when the writing end closes. Waiting for it while file is still in scope
    // therefore requires commit, not the destructor, to close the FIFO.
    EXPECT_EQ(read.get(), rows);
  }
  ::close(fd);
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
  EXPECT_THAT(dir.entries(), ElementsAre("pipe.csv"));
}

// A plain blocking open for writing would wait for a reader and hang the test, so the constructor
// has to report the lack of one.
TEST(ReplacementFile, RefusesAFifoNobodyReadsWithoutBlocking) {
  const TempDir dir;
  const fs::path fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    ReplacementFile file(fifo, "results");
    ADD_FAILURE() << "opened a FIFO without a reader";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("no process is reading it"));
  }
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

TEST(ReplacementFile, WritesADeviceInPlace) {
  const TempDir dir;
  const fs::path device = dir / "null";
  // The null device (1, 3) made here, never the system's own /dev/null.
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  // A file system mounted with nodev lets a node be made but not opened. The probe tells that
  // apart from a failure of ReplacementFile.
  const int probe = ::open(device.c_str(), O_WRONLY);
  if (probe < 0) {
    GTEST_SKIP() << "device nodes cannot be opened here (nodev?): " << std::strerror(errno);
  }
  ::close(probe);
  {
    ReplacementFile file(device, "results");
    EXPECT_TRUE(file.in_place());
    file.write("time\n0\n");
    file.commit();
  }
  const struct stat st = status_of(device);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The device numbers must be unchanged too, since a different character device would pass the
  // check on type alone.
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_THAT(dir.entries(), ElementsAre("null"));
}

TEST(ReplacementFile, RefusesAHardLinkedFileAndADirectory) {
  const TempDir dir;
  write_file(dir / "a.csv", "old\n");
  fs::create_hard_link(dir / "a.csv", dir / "b.csv");
  fs::create_directory(dir / "d.csv");
  // The last path ends in a slash and has an empty file name, so it is refused as a directory just
  // as d.csv is.
  const std::array<std::pair<fs::path, std::string>, 3> cases{{
      {dir / "a.csv", "has 2 hard links"},
      {dir / "d.csv", "a directory, not a file name"},
      {dir.path() / "", "a directory, not a file name"},
  }};
  for (const auto& [target, message] : cases) {
    SCOPED_TRACE(target);
    try {
      // The refusal comes from the constructor, before a byte is written.
      ReplacementFile file(target, "results");
      ADD_FAILURE() << "accepted";
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
  EXPECT_EQ(read_file(dir / "a.csv"), "old\n");
  EXPECT_EQ(read_file(dir / "b.csv"), "old\n");
  // Still two links: both names share one file. Replacing a.csv by a rename would have cut it off
  // from b.csv.
  EXPECT_EQ(status_of(dir / "a.csv").st_nlink, 2U);
}

TEST(ReplacementFile, LeavesTheTargetAsItWasUnlessCommitted) {
  const TempDir dir;
  write_file(dir / "out.csv", "old\n");
  {
    ReplacementFile file(dir / "out.csv", "results");
    // The partial text goes to the temporary file, and leaving the scope without a commit must
    // remove that file and keep the old target.
    file.write("half a ");
    EXPECT_FALSE(file.temporary().empty());
  }
  EXPECT_EQ(read_file(dir / "out.csv"), "old\n");
  EXPECT_THAT(dir.entries(), ElementsAre("out.csv"));
}

// In a directory it may not write to, as a user without privileges: the
// superuser ignores permissions, so the child process gives them up first.
TEST(ReplacementFile, NamesTheTargetWhenItsDirectoryIsReadOnly) {
  const TempDir dir;
  // This is mode 0711: other users may pass through the directory, which the unprivileged child
  // needs in order to reach ro.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(dir / "ro");
  write_file(dir / "ro" / "out.csv", "old\n");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Root rights given up with setuid cannot be regained, so the test process itself must not do
  // it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first, because after setuid the process may no longer change its group.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    if (::access((dir / "ro").c_str(), W_OK) == 0) ::_exit(4);  // still allowed: no test
    try {
      ReplacementFile file(dir / "ro" / "out.csv", "results");
    } catch (const std::runtime_error& e) {
      // The result travels as the exit status, with 0 for a message that names both the cause and
      // the target. _exit skips destructors and exit handlers, so the child does not tear down the
      // parent's objects.
      const std::string m = e.what();
      ::_exit(m.find("Permission denied") != std::string::npos &&
                      m.find("out.csv") != std::string::npos
                  ? 0
                  : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) {
    GTEST_SKIP() << "cannot take away the permission to write here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: another message";
  EXPECT_EQ(read_file(dir / "ro" / "out.csv"), "old\n");
  // Entries can be removed only from a writable directory, so the permission is given back before
  // dir goes out of scope.
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST(FileIdentity, TellsOneFileUnderEveryName) {
  const TempDir dir;
  write_file(dir / "a.csv", "a\n");
  write_file(dir / "other.csv", "b\n");
  fs::create_hard_link(dir / "a.csv", dir / "hard.csv");
  fs::create_symlink("a.csv", dir / "soft.csv");
  fs::create_symlink("soft.csv", dir / "chain.csv");
  // Its target does not exist, so this link and new.csv can be matched by the resolved path but
  // not by a file on disk.
  fs::create_symlink("new.csv", dir / "dangling.csv");
  struct Case {
    fs::path a;
    fs::path b;
    bool same;
  };
  // The directory sub is not created in this test, so the second path must be normalised; the
  // system would fail to walk through it. The last pair shows that two missing files are not the
  // same merely because both are missing.
  const Case cases[] = {
      {dir / "a.csv", dir / "a.csv", true},
      {dir / "a.csv", dir / "." / "sub" / ".." / "a.csv", true},
      {dir / "a.csv", dir / "hard.csv", true},
      {dir / "a.csv", dir / "soft.csv", true},
      {dir / "a.csv", dir / "chain.csv", true},
      {dir / "new.csv", dir / "dangling.csv", true},
      {dir / "a.csv", dir / "other.csv", false},
      {dir / "new.csv", dir / "newer.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.string() + " and " + c.b.string());
    EXPECT_EQ(same_file(identify(c.a), identify(c.b)), c.same);
  }
}

TEST(FileIdentity, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
  const TempDir dir;
  write_file(dir / "in.csv", "time\n0\n");
  fs::create_symlink("in.csv", dir / "link.csv");
  const std::array<RoleFile, 1> inputs{{{"the influent file", dir / "in.csv"}}};
  struct Case {
    std::vector<RoleFile> outputs;
    std::string message;  // empty: accepted
  };
  // An output is compared with the inputs and with the other outputs. In a clash between two
  // outputs the message starts from the later one. x.png does not exist, so the clash is found
  // before any file is made.
  const Case cases[] = {
      {{{"--output", dir / "link.csv"}},
       "--output '" + (dir / "link.csv").string() + "' is the influent file"},
      {{{"--output", dir / "x.png"}, {"--plot", dir / "x.png"}},
       "--plot '" + (dir / "x.png").string() + "' is also --output"},
      {{{"--output", dir / "x.csv"}, {"--plot", dir / "x.png"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      check_distinct_outputs(c.outputs, inputs);
      EXPECT_EQ(c.message, "");
    } catch (const text::InputError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // Every text contains the empty string, so the line above would pass for a case meant to be
      // accepted; this check catches it.
      EXPECT_NE(c.message, "");
    }
  }
}

}  // namespace
}  // namespace adm1::formats
