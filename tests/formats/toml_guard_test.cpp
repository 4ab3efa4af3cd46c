// The check run on TOML text before toml++ sees it: non-ASCII text is refused
// wherever toml++ would look it up in its whitespace table, and left alone in
// strings, comments and quoted keys.
#include "app/formats/toml_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "text/input_error.hpp"

namespace adm1::formats {
namespace {

using ::testing::HasSubstr;

struct Refused {
  std::string text;
  std::string where;  // NAME:LINE:COLUMN of the refused character
  std::string why = "outside a string or comment";
};

class TomlGuardRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(TomlGuardRefuses, NamingTheCharacter) {
  try {
    check_toml_characters(GetParam().text, "t.toml");
    ADD_FAILURE() << "accepted: " << GetParam().text;
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().where + ": TOML syntax error: "));
    EXPECT_THAT(e.what(), HasSubstr(GetParam().why));
  }
}

// A quote inside a bare value opens no string: toml++ reads a number, a date
// or a boolean on to the next whitespace, ']', '}', ',' or '#'.
INSTANTIATE_TEST_SUITE_P(
    Cases, TomlGuardRefuses,
    ::testing::Values(
        Refused{"k = 0.5 \xc2\xb5\n", "t.toml:1:9"}, Refused{"\xc3\xa4 = 1\n", "t.toml:1:1"},
        Refused{"[run]\ndays = 1'\xc8\x86'\n", "t.toml:2:10"},
        Refused{"days = 1.\"\xc3\xa9\"\n", "t.toml:1:11"},
        Refused{"a = [1, 2'\xc3\xa9']\n", "t.toml:1:11"},
        Refused{"a = [\n  1,\n  2'\xc3\xa9'\n]\n", "t.toml:3:5"},
        Refused{"a = {b = 1'\xc3\xa9'}\n", "t.toml:1:12"},
        Refused{"a = 1979-05-27 07:32'\xc3\xa9\n", "t.toml:1:22"},
        Refused{"a = true\"\xc3\xa9\"\n", "t.toml:1:10"},
        Refused{"a = \"x\" \xc3\xa4\n", "t.toml:1:9"},
        // In a multi-line basic string toml++ looks the character
        // after a backslash up in its whitespace table.
        Refused{"s = \"\"\"\\\xc3\xa9\"\"\"\n", "t.toml:1:9", "after a backslash"},
        Refused{"s = \"\"\"a \\\n  \xc3\xa9\"\"\"\n", "t.toml:2:3", "after a backslash"},
        Refused{"s = \"\"\"\\\\\\\n\xef\xb7\xbf\"\"\"\n", "t.toml:2:1", "after a backslash"},
        Refused{"s = \"\"\"a\\ \t \xc3\xa9\"\"\"\n", "t.toml:1:13", "after a backslash"}));

TEST(TomlGuard, LeavesStringsCommentsAndQuotedKeysAlone) {
  for (const std::string text : {
           "\xef\xbb\xbf# Faulturm 2, 35 \xc2\xb0"
           "C\n",
           "k = 0.45 # 1/d, gesch\xc3\xa4tzt\n",
           "file = '''Zulauf ''\xc3\xa4''.csv''''\n",
           "[run.\"L\xc3\xa4ufe\"]\nx = 1\n",
           "a.\"\xc3\xa9\" = 1\n",
           "x = [\"\xc3\xa4\", {y = '\xc3\xa4'}, 1e-3]\n",
           "x = [\n  1, # \xc3\xa4\n  '\xc3\xa4',\n]\ny.'\xc3\xa4' = 2\n",
           "x = {a = [1, 2], \"\xc3\xa4\" = 3}\n",
           "s = \"\"\"\xc3\xa4 \\\n  b\xc3\xa4 \\\\\xc3\xa9\"\"\"\n",
           "s = \"a \\\" \xc3\xa4\"\n",
       }) {
    EXPECT_NO_THROW(check_toml_characters(text, "t.toml")) << text;
  }
}

}  // namespace
}  // namespace adm1::formats
