/*
 * Checks the text and the timing of a one-line progress display. Each test builds a Progress on a
 * temporary file with make(), moves the fixture's clock by hand and compares all that written()
 * reads back, so no test waits for real time.
 */
#include "app/formats/progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace adm1::formats {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// Everything the progress line wrote, and a clock the test moves by hand.
class ProgressTest : public ::testing::Test {
 protected:
  // Reads up to end of file, after which C lets the stream be written again without another seek;
  // later output is therefore appended.
  std::string written() {
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string text;
    for (int c = std::fgetc(file_.get()); c != EOF; c = std::fgetc(file_.get())) {
      text += static_cast<char>(c);
    }
    return text;
  }
  // The clock refers to the fixture, so the Progress must not outlive it. A `t_end` of 0 means no
  // known end.
  Progress make(bool enabled, double t_end = 100.0) {
    return {"run", t_end, file_.get(), enabled, [this] { return now_; }};
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{std::tmpfile(), &std::fclose};
  Time now_{};
};

TEST_F(ProgressTest, QuietForTheFirstSecondThenOneLineClearedAtTheEnd) {
  {
    Progress progress = make(true);
    now_ += 500ms;
    progress.update(10.0);
    EXPECT_EQ(written(), "");
    now_ += 1s;
    progress.update(50.0);
    EXPECT_EQ(written(), "\rrun: 50.0 of 100.0 d (50 %), 1.5 s");
    now_ += 10ms;  // too soon to redraw
    progress.update(51.0);
    EXPECT_EQ(written(), "\rrun: 50.0 of 100.0 d (50 %), 1.5 s");
    progress.finish();
    const std::string text = written();
    EXPECT_EQ(text.back(), '\r');
    now_ += 1s;
    progress.update(90.0);  // after finish: nothing
    EXPECT_EQ(written(), text);
  }
}

TEST_F(ProgressTest, CountsWholeUnitsWhenAskedTo) {
  Progress progress = make(true, 0.0);
  progress.set_count("runs", 400.0);
  now_ += 2s;
  progress.update(100.0);
  EXPECT_EQ(written(), "\rrun: 100 of 400 runs (25 %), 2.0 s");
}

// The inner block destroys the Progress before the file is read, so output from its destructor
// would be noticed too.
TEST_F(ProgressTest, SilentWhenNotATerminal) {
  {
    Progress progress = make(false);
    now_ += 5s;
    progress.update(50.0);
    EXPECT_FALSE(progress.drawn());
  }
  EXPECT_EQ(written(), "");
}

TEST_F(ProgressTest, WithoutAnEndShowsTheTimeElapsed) {
  Progress progress = make(true, 0.0);
  now_ += 2s;
  progress.update(0.0);
  EXPECT_EQ(written(), "\rrun: 2.0 s");
}

}  // namespace
}  // namespace adm1::formats
