/*
 * Checks that influent text in many spreadsheet dialects, and influent columns held in memory,
 * become tables that give the right influent at a given time, and that bad input is refused with a
 * text::InputError whose message locates the fault. Text goes through parse_influent_csv and
 * columns through influent_table; at() then samples a table through influent_at, with a constant
 * influent of recognisable numbers behind it. Tests look either at the raw columns, times and
 * values of the table or at the sampled vector. Faults are listed as pairs of input and message
 * and run as parameterised tests, so a new fault needs only a new entry.
 */
#include "app/formats/influent_csv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/formats/temp_dir.hpp"
#include "text/input_error.hpp"

namespace adm1::formats {

using scenarios::influent_at;
using scenarios::InfluentTable;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace in = model::influent;
using InfluentVector = std::array<double, in::kCount>;

// Element i gets 1000 + i, so element 3 is 1003. No two elements are alike, and a value taken from
// the wrong index shows up as a mismatch.
InfluentVector numbered() {
  InfluentVector v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1000.0 + static_cast<double>(i);
  return v;
}

// The output starts from zeros and not from numbered(), so an element that influent_at left
// unwritten would read 0 and could not pass for a constant value of 1000 or more.
InfluentVector at(const InfluentTable& table, double t) {
  InfluentVector out{};
  influent_at(table, numbered(), t, out);
  return out;
}

TEST(InfluentCsv, ReadsRealCsv) {
  // Quoted names and values, CRLF, spaces, time not first, a blank line.
  const InfluentTable table = parse_influent_csv(
      "\"Q_D\", time ,\"X_ch\"\r\n"
      "\"170\",0,5\r\n"
      "\r\n"
      "  200 , 10 ,\"6.5\"\r\n",
      "in.csv");
  // The columns are element indices in the order of the file. The time column goes to its own
  // vector and takes no place here, though it stood between the two.
  EXPECT_THAT(table.columns, ElementsAre(in::Q_D, in::X_ch));
  EXPECT_THAT(table.times, ElementsAre(0.0, 10.0));
  // Values run row by row with one entry per column: 170 and 5 from the first row, 200 and 6.5
  // from the second. The blank line adds no row.
  EXPECT_THAT(table.values, ElementsAre(170.0, 5.0, 200.0, 6.5));
}

// The rows are 2 and 1 days apart, and X_pr falls in the first interval and rises in the second,
// so a wrong interval or weight gives a wrong number.
TEST(InfluentCsv, InterpolatesLinearlyAndHoldsTheEnds) {
  const InfluentTable table = parse_influent_csv(
      "time,Q_D,X_pr\n"
      "1,100,20\n"
      "3,200,10\n"
      "4,200,40\n",
      "in.csv");
  struct Case {
    double t, q_d, x_pr;
  };
  // At t = 2.5 the weight is (2.5 - 1) / (3 - 1) = 0.75, so Q_D is 100 + 0.75 * 100 = 175 and X_pr
  // is 20 - 0.75 * 10 = 12.5. At 3.25 the weight is 0.25 and X_pr is 10 + 0.25 * 30 = 17.5. Times
  // 1, 3 and 4 fall on rows and give the values of the row.
  for (const Case c : {Case{-5.0, 100.0, 20.0},  // before the first row: first row
                       Case{1.0, 100.0, 20.0}, Case{2.0, 150.0, 15.0}, Case{2.5, 175.0, 12.5},
                       Case{3.0, 200.0, 10.0}, Case{3.25, 200.0, 17.5}, Case{4.0, 200.0, 40.0},
                       Case{400.0, 200.0, 40.0}}) {  // after the last row: last row
    const InfluentVector v = at(table, c.t);
    EXPECT_DOUBLE_EQ(v[in::Q_D], c.q_d) << "t = " << c.t;
    EXPECT_DOUBLE_EQ(v[in::X_pr], c.x_pr) << "t = " << c.t;
    // Whatever the file does not name comes from the constant influent.
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i == in::Q_D || i == in::X_pr) continue;
      // Exact equality, because a constant value is passed on and must not go through any
      // arithmetic.
      EXPECT_EQ(v[i], numbered()[i]) << in::kSignals[i].name;
    }
  }
}

TEST(InfluentCsv, OneRowIsAConstantInfluent) {
  const InfluentTable table = parse_influent_csv("time,S_IN\n5,0.2\n", "in.csv");
  // The times lie before, on and after the only row. With one row there is no interval to
  // interpolate in, so 0.2 must come back bit for bit.
  for (const double t : {0.0, 5.0, 100.0}) EXPECT_EQ(at(table, t)[in::S_IN], 0.2);
}

// A refused text and a part of the message it must give. The message is matched as a substring, so
// an entry may leave out a long tail or, as with '170 m3/d', the position.
struct BadInfluent {
  std::string text;
  std::string message;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// BadInfluent. PrintToString quotes and escapes the text, which keeps line breaks and raw bytes
// readable in the test output.
void PrintTo(const BadInfluent& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class BadInfluentCsv : public ::testing::TestWithParam<BadInfluent> {};

TEST_P(BadInfluentCsv, GivesOneClearMessage) {
  try {
    parse_influent_csv(GetParam().text, "in.csv");
    // ADD_FAILURE records the failure and throws nothing, so the handler below sees only what the
    // parser threw. An exception of another type is not caught here and fails the test as well.
    ADD_FAILURE() << "accepted:\n" << GetParam().text;
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

// Lines and columns count from 1. Syntax errors give the character too: in `0,1"2` the stray quote
// is the fourth, hence 2:4, and an unclosed field is reported where its quote opens. An empty last
// header cell is dropped, so `time,Q_D,` counts as 2 fields, but an empty name between others is
// refused. A unit may carry a factor: 1e10 in units of 1e300 kg/m3 overflows. A decimal comma
// needs another separator, and '1.234,5' with both marks is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInfluentCsv,
    ::testing::Values(
        BadInfluent{"", "in.csv: the file is empty"},
        BadInfluent{"\n\n\r\n", "in.csv: the file is empty"},
        BadInfluent{"time,Q_D\n", "in.csv:1: a header and no rows"},
        BadInfluent{"Q_D,X_ch\n1,2\n", "in.csv:1: no `time` column (d) in the header 'Q_D',..."},
        BadInfluent{"time,Q_d\n0,1\n", "in.csv:1: column 2: unknown name 'Q_d'"},
        BadInfluent{"time,Q_D,\n0,1,2\n",
                    "in.csv:2: the row has 3 fields, the header 2, and the ones beyond are not "
                    "empty"},
        BadInfluent{"time,,Q_D\n0,1,2\n", "in.csv:1: column 2: unknown name ''"},
        BadInfluent{"time,Q_D,X_ch,Q_D\n", "in.csv:1: column 4 (Q_D) repeats column 2"},
        BadInfluent{"time,Q_D,time\n", "in.csv:1: column 3 (time) repeats column 1"},
        BadInfluent{"time,Q_D\n0,1\n1\n", "in.csv:3: the row has 1 fields, the header 2"},
        BadInfluent{"time,Q_D\n0,1\n1,2,3\n", "in.csv:3: the row has 3 fields, the header 2"},
        BadInfluent{"time,Q_D\n0,abc\n", "in.csv:2: column 2 (Q_D): 'abc' is not a number"},
        BadInfluent{"time,Q_D\n0,\n", "in.csv:2: column 2 (Q_D): '' is not a number"},
        BadInfluent{"time,Q_D\n0,1.5.2\n", "in.csv:2: column 2 (Q_D): '1.5.2' is not a number"},
        BadInfluent{"time,Q_D\n0,170 m3/d\n", "'170 m3/d' is not a number"},
        BadInfluent{"time,Q_D\n0,nan\n", "in.csv:2: column 2 (Q_D): 'nan' is not a finite number"},
        BadInfluent{"time,X_ch\n0,-inf\n", "in.csv:2: column 2 (X_ch): '-inf' is not a finite"},
        BadInfluent{"time,X_ch\n0,1e400\n", "in.csv:2: column 2 (X_ch): '1e400' is not a finite"},
        BadInfluent{"time,Q_D\n0,1\nx,1\n", "in.csv:3: column 1 (time): 'x' is not a number"},
        // A second row whose time is no number is a units row.
        BadInfluent{"time,Q_D\nx,1\n", "in.csv:2: column 1 (time): the unit 'x' is unknown"},
        BadInfluent{"time,Q_D\n0,1\n0,2\n0,3\n",
                    "in.csv:4: column 1 (time): a third row at time 0 d; a step takes two rows"},
        BadInfluent{"Time,time\n0,1\n", "in.csv:1: column 2 (time) repeats column 1"},
        BadInfluent{"time,Q_D\nh,kg/m3\n0,1\n",
                    "in.csv:2: column 2 (Q_D): the unit 'kg/m3' is not a unit of Q_D (m3/d)"},
        BadInfluent{"time,Q_D,X_ch\nd,m3/d,mg N/L\n0,1,2\n",
                    "in.csv:2: column 3 (X_ch): the unit 'mg N/L' counts nitrogen, and X_ch (kg "
                    "COD/m3) counts COD"},
        BadInfluent{"time,pass_1\n,7\n0,7\n",
                    "in.csv:2: column 2 (pass_1): the unit '7' is a number, not a unit"},
        BadInfluent{"time,X_ch\nd,1e300 kg/m3\n0,1e10\n",
                    "in.csv:3: column 2 (X_ch): '1e10' in its unit is beyond the range of numbers"},
        BadInfluent{"time,Q_D\nd,m3/d,l/s\n0,1\n",
                    "in.csv:2: the units row has 3 fields, the header 2, and the ones beyond"},
        BadInfluent{"time,Q_D\nd,m3/d\n", "in.csv:2: a header and no rows"},
        BadInfluent{"time;Q_D\n0;1.234,5\n", "in.csv:2: column 2 (Q_D): '1.234,5' is not a"},
        BadInfluent{"time,Q_D\n0,\"1,5\"\n", "in.csv:2: column 2 (Q_D): '1,5' is not a number"},
        BadInfluent{"time,Q_D\n0,1\n2,1\n1,2\n",
                    "in.csv:4: column 1 (time): time 1 d does not "
                    "follow 2 d"},
        BadInfluent{"time,Q_D\n0,1\"2\n", "in.csv:2:4: CSV syntax error"},
        BadInfluent{"time,Q_D\n0,\"1\"x\n", "in.csv:2:6: CSV syntax error"},
        BadInfluent{"time,Q_D\n0,1\n1,\"2\n",
                    "in.csv:3:3: CSV syntax error: a quoted field is "
                    "not closed by the end of the file"},
        // Another kind of file: a glimpse of it, not its lines.
        BadInfluent{"root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n",
                    "in.csv:1: this is not an influent file: its first line names neither "
                    "`time` nor an influent element (it starts 'root:x:0:0:root:...')"},
        // Bytes that are no UTF-8 are escaped; UTF-8 itself passes.
        BadInfluent{"time,Q_D\n0,\xff\xfe"
                    "1\n",
                    "column 2 (Q_D): '\\xff\\xfe1' is not a number"},
        BadInfluent{"time,Q_D\n0,\xc3\xa9"
                    "1\n",
                    "column 2 (Q_D): '\xc3\xa9"
                    "1' is not a number"}));

// What spreadsheets write, each read to the very doubles of the plain file.
TEST(InfluentCsv, ReadsEverySpreadsheetDialectToThePlainDoubles) {
  // The reference for all dialects. Numbers such as 0.0125 and 1e-3 have no exact binary form, so
  // equality with them shows that a dialect is parsed to the same nearest double and not corrected
  // afterwards with another rounding.
  const InfluentTable plain = parse_influent_csv(
      "time,Q_D,X_ch,S_IN\n"
      "0,170,5.25,0.0125\n"
      "1.5,180.5,6,1e-3\n",
      "plain.csv");
  // The name is more than a label: one that starts with "TIME" selects its own expectations in the
  // loop below.
  struct Dialect {
    const char* name;
    const char* text;
  };
  // The units rows here name the elements' own units in various spellings, so no conversion
  // changes a value. An empty unit cell also means the element's own unit. Empty trailing columns
  // are dropped, and so are rows of separators alone, such as `;;;;`.
  for (const Dialect d : {
           Dialect{"semicolons, decimal commas",
                   "time;Q_D;X_ch;S_IN\n0;170;5,25;0,0125\n1,5;180,5;6;1e-3\n"},
           Dialect{"semicolons, decimal points",
                   "time;Q_D;X_ch;S_IN\n0;170;5.25;0.0125\n1.5;180.5;6;1e-3\n"},
           Dialect{"tabs", "time\tQ_D\tX_ch\tS_IN\n0\t170\t5.25\t0.0125\n1.5\t180.5\t6\t1e-3\n"},
           Dialect{"tabs, decimal commas",
                   "time\tQ_D\tX_ch\tS_IN\n0\t170\t5,25\t0,0125\n1,5\t180,5\t6\t1e-3\n"},
           Dialect{"units row",
                   "time,Q_D,X_ch,S_IN\nd,m3/d,kg COD/m3,kmole nitrogen/m3\n0,170,5.25,0.0125\n"
                   "1.5,180.5,6,1e-3\n"},
           Dialect{"units row, other spellings",
                   "time;Q_D;X_ch;S_IN\n[days];[m\xc2\xb3/d];(kg COD/m3);kmol N/m3\n0;170;5,25;"
                   "0,0125\n1,5;180,5;6;1e-3\n"},
           Dialect{"units row with an empty cell",
                   "time,Q_D,X_ch,S_IN\n,m3/d,,\n0,170,5.25,0.0125\n1.5,180.5,6,1e-3\n"},
           Dialect{"trailing empty columns",
                   "time,Q_D,X_ch,S_IN,,\n0,170,5.25,0.0125,,\n1.5,180.5,6,1e-3,,\n"},
           Dialect{"Time", "Time,Q_D,X_ch,S_IN\n0,170,5.25,0.0125\n1.5,180.5,6,1e-3\n"},
           Dialect{"TIME, not first", "Q_D,TIME,X_ch,S_IN\n170,0,5.25,0.0125\n180.5,1.5,6,1e-3\n"},
           Dialect{"a spreadsheet's CSV UTF-8 with semicolons",
                   "\xef\xbb\xbfTime;Q_D;X_ch;S_IN;\r\nd;m3/d;kg COD/m3;kmole nitrogen/m3;\r\n"
                   "0;170;5,25;0,0125;\r\n;;;;\r\n1,5;180,5;6;1e-3;\r\n;;;;\r\n"},
       }) {
    SCOPED_TRACE(d.name);
    const InfluentTable t = parse_influent_csv(d.text, "in.csv");
    // The comparison is case-sensitive, so the entry named "Time" takes the other branch. Time is
    // taken out wherever it stands, which leaves Q_D, X_ch and S_IN in file order.
    if (std::string(d.name).starts_with("TIME")) {
      EXPECT_EQ(t.times, plain.times);
      EXPECT_THAT(t.columns, ElementsAre(in::Q_D, in::X_ch, in::S_IN));
    } else {
      EXPECT_EQ(t.columns, plain.columns);
      EXPECT_EQ(t.times, plain.times);
      EXPECT_EQ(t.values, plain.values);
    }
  }
}

// A units row says what the numbers are in; they are read into the
// elements' units, not taken as they stand.
TEST(InfluentCsv, UnitsRowConvertsEveryColumnToTheElementsUnit) {
  const InfluentTable t = parse_influent_csv(
      "time;Q_D;X_ch;S_IN;T_D\n"
      "h;l/s;g/m3;mg N/L;K\n"
      "0;2;5000;28,014;308,15\n"
      "36;2,5;5500;14,007;310,15\n",
      "in.csv");
  EXPECT_THAT(t.columns, ElementsAre(in::Q_D, in::X_ch, in::S_IN, in::T_D));
  // 36 h / 24 is 1.5 d, which a double holds exactly. The time column is converted by its unit
  // like the others.
  EXPECT_THAT(t.times, ElementsAre(0.0, 1.5));
  // This must stop the test on failure, since the loop below indexes t.values up to the eighth
  // entry.
  ASSERT_EQ(t.values.size(), 8U);
  // 2 l/s is 2 * 86.4 = 172.8 m3/d, as a day has 86400 s and a cubic metre 1000 l. 5000 g/m3 is 5
  // kg/m3, 28.014 mg N/L over 14.007 kg/kmole is 0.002 kmole/m3, and 308.15 K less 273.15 is 35
  // °C, an offset and not a factor.
  const std::array<double, 8> expected{2 * 86.4, 5.0, 0.002, 35.0, 2.5 * 86.4, 5.5, 0.001, 37.0};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The tolerance is relative because the values range from 0.001 to 216, and one absolute bound
    // would not suit both. It needs positive expected values, which these are.
    EXPECT_NEAR(t.values[i], expected[i], 1e-12 * expected[i]) << "value " << i;
  }
}

// Two rows at one time: the first holds up to it, the second from it on.
TEST(InfluentCsv, TwoRowsAtOneTimeAreAStep) {
  const InfluentTable table = parse_influent_csv(
      "time,Q_D\n"
      "0,100\n"
      "0,120\n"
      "10,140\n"
      "10,200\n"
      "20,200\n",
      "in.csv");
  // Both rows of a step stay in the table, so times never decrease but may repeat once.
  EXPECT_THAT(table.times, ElementsAre(0.0, 0.0, 10.0, 10.0, 20.0));
  struct Case {
    double t, q_d;
  };
  // At -1 the first row holds, 100; at 0 the second row of the step has taken over, 120. Halfway
  // to 10 the value is 120 + 0.5 * 20 = 130. nextafter gives the largest double below 10, which
  // must still lead to 140 and not to 200.
  for (const Case c : {Case{-1.0, 100.0}, Case{0.0, 120.0}, Case{5.0, 130.0},
                       Case{std::nextafter(10.0, 0.0), 140.0}, Case{10.0, 200.0}, Case{15.0, 200.0},
                       Case{30.0, 200.0}}) {
    EXPECT_NEAR(at(table, c.t)[in::Q_D], c.q_d, 1e-12) << "t = " << c.t;
  }
  // On the step itself the second row is returned exactly. Interpolating between the two rows at
  // 10 would divide by an interval of zero length.
  EXPECT_EQ(at(table, 10.0)[in::Q_D], 200.0);
}

// The three bytes EF BB BF stand before the first name; left in place they would make it something
// other than `time`.
TEST(InfluentCsv, ByteOrderMarkOfASpreadsheetIsIgnored) {
  const InfluentTable table = parse_influent_csv("\xef\xbb\xbftime,Q_D\n0,170\n", "in.csv");
  EXPECT_THAT(table.columns, ElementsAre(in::Q_D));
}

// 1e-400 is below the smallest positive double, about 4.9e-324, and becomes 0. The opposite case,
// 1e400, is refused as not finite in the list above.
TEST(InfluentCsv, UnderflowReadsAsZero) {
  const InfluentTable table = parse_influent_csv("time,S_h2\n0,1e-400\n", "in.csv");
  EXPECT_EQ(table.values.front(), 0.0);
}

TEST(InfluentCsv, MissingFileIsNamed) {
  try {
    read_influent_csv("/nonexistent/in.csv");
    ADD_FAILURE();
  } catch (const text::InputError& e) {
    // The whole text is compared, including the system's own words for a missing file.
    EXPECT_STREQ(e.what(),
                 "cannot read influent file '/nonexistent/in.csv': No such file or directory");
  }
}

// Columns in memory make the table the same text makes, whatever their order.
TEST(InfluentColumns, SameTableAsTheCsv) {
  const InfluentTable from_text =
      parse_influent_csv("time,Q_D,X_ch\n0,170,5\n1.5,180,5.5\n3,160,4\n", "t.csv");
  // X_ch comes first here and last in the text, so the two tables may hold their columns in
  // different orders. That is why the test compares sampled vectors, which are ordered by element,
  // and not the raw values.
  const InfluentTable from_columns = influent_table(
      {{"X_ch", {5, 5.5, 4}}, {"time", {0, 1.5, 3}}, {"Q_D", {170, 180, 160}}}, "columns");
  // The times lie before, on, between and after the rows. The vectors are compared with ==, so
  // both tables must interpolate to the same last bit.
  for (const double t : {-1.0, 0.0, 0.7, 1.5, 2.2, 3.0, 9.0}) {
    EXPECT_EQ(at(from_text, t), at(from_columns, t)) << "t = " << t;
  }
  EXPECT_EQ(from_columns.times, from_text.times);
}

// The message here is complete except for the source name, which the test puts in front. It is
// compared as a whole, unlike that of BadInfluent.
struct BadColumns {
  std::vector<InfluentColumn> columns;
  std::string message;
};

class BadInfluentColumns : public ::testing::TestWithParam<BadColumns> {};

TEST_P(BadInfluentColumns, GiveOneClearMessage) {
  try {
    (void)influent_table(GetParam().columns, "influent dict");
    FAIL() << "accepted";
  } catch (const text::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "influent dict: " + GetParam().message);
  }
}

// Columns in memory can bring an infinity that was never text, so the finite check must hold on
// this path too.
constexpr double kInf = std::numeric_limits<double>::infinity();

// There are no file lines to point to, so messages give the row, counted from 1, and the column by
// name: kInf at index 1 is row 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInfluentColumns,
    ::testing::Values(
        BadColumns{{{"Q_D", {1}}}, "no `time` column (d)"},
        BadColumns{{{"time", {0}}, {"Q_DD", {1}}},
                   "unknown column 'Q_DD'; the columns are `time` and influent names such as Q_D, "
                   "S_su, X_ch"},
        BadColumns{{{"time", {0}}, {"Q_D", {1}}, {"Q_D", {2}}},
                   "column 'Q_D' appears twice; every column must have its own name"},
        BadColumns{{{"time", {}}, {"Q_D", {}}}, "no rows; at least one row is needed"},
        BadColumns{{{"time", {0, 1}}, {"Q_D", {1}}}, "column 'Q_D' has 1 rows, `time` 2"},
        BadColumns{{{"time", {0, 1}}, {"Q_D", {1, kInf}}},
                   "row 2, column 'Q_D': inf is not a finite number"},
        BadColumns{{{"time", {0, 2, 1}}, {"Q_D", {1, 2, 3}}},
                   "row 3: time 1 d does not follow 2 d of the row before; times must increase "
                   "(two rows at one time make a step)"},
        BadColumns{{{"time", {0, 2, 2, 2}}, {"Q_D", {1, 2, 3, 4}}},
                   "row 4: a third row at time 2 d; a step takes two rows, the values before it "
                   "and after it"}));

// A results file of one run is the influent of another: its "#" lines and
// units row are read past, its influent-named columns kept, the rest (pH,
// states, figures) listed as ignored, and their values, NaN included, left
// unread. A plain influent file with such a column is still refused.
TEST(InfluentCsv, AResultsFileGivesItsInfluentColumns) {
  const InfluentTable table = parse_influent_csv(
      "# model: ode\n# scenario: default\ntime,S_su,pH,Q_D,state.S_su\nd,kg COD/m3,-,m3/d,"
      "kg COD/m3\n0,0.01,7.4,170,0.01\n1,0.02,nan,180,0.02\n",
      "r.csv");
  EXPECT_THAT(table.columns, ElementsAre(in::S_su, in::Q_D));
  EXPECT_THAT(table.ignored, ElementsAre("pH", "state.S_su"));
  EXPECT_THAT(table.times, ElementsAre(0.0, 1.0));
  EXPECT_THAT(table.lines, ElementsAre(5U, 6U));
  // The second argument is the position among the kept columns, not in the file: position 1 is
  // Q_D, the fourth column of the file.
  EXPECT_EQ(table.value(1, 1), 180.0);
  try {
    (void)parse_influent_csv("time,S_su,pH\n0,1,7\n", "in.csv");
    ADD_FAILURE() << "a plain influent file with pH was read";
  } catch (const text::InputError& e) {
    EXPECT_THAT(e.what(), HasSubstr("in.csv:1: column 3: unknown name 'pH'"));
  }
}

}  // namespace
}  // namespace adm1::formats
