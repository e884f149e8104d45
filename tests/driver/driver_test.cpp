// The driver's pieces in-process: element text, matrix layout, SetTo, the clock layer, the date
// text, the time-stamp line and the exit status after a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "svd/csvd.h"

// From driver/corvantix.cpp, compiled into this test with its main renamed.
extern double time0;
Complex SetTo(float x, float y);
void WriteMatrix(const Complex a[][maxA], int m, int n);
std::uint32_t ClockTicks(std::clock_t raw);
double ClockSeconds(std::uint32_t ticks);
const std::tm* LocalTime(std::time_t ltime);
void DateText(const std::tm* newtime, char sta[30]);
void StampLine(double time1, const std::tm* newtime);
extern int writeError;
void Print(const char* format, ...);
int EndReport();

namespace {

using ext = long double;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr char kPlaceholder[] = "??? ??? ?? ??:??:?? ????";

std::string Printed(const Complex a[][maxA], int m, int n) {
  CaptureStdout();
  WriteMatrix(a, m, n);
  return GetCapturedStdout();
}

struct ElementRow {
  const char* name;
  ext re, im;
  const char* text;
};

TEST(WriteMatrix, ElementText) {
  constexpr ext inf = std::numeric_limits<ext>::infinity();
  constexpr ext nan = std::numeric_limits<ext>::quiet_NaN();
  // clang-format off
  const ElementRow rows[] = {
      {"Example1",          0.4499f,  -0.1267f,  "  0.4499-0.1267"},
      {"Example2",         -0.2361f,   0.0775f,  " -0.2361+0.0775"},
      {"ExampleZero",       0,         0,        "  0.0000+0.0000"},
      {"ExampleTiny",      -0.00002f,  0.00002f, " -0.0000+0.0000"},
      {"ExampleTwelve",     12.5,     -1,        "  12.5000-1.0000"},
      {"NegativeZero",     -0.0L,     -0.0L,     "  0.0000+0.0000"},
      // zero only after rounding to single: no sign may survive from the extended value
      {"ZeroInSingleOnly", -1e-50L,   -1e-4000L, "  0.0000+0.0000"},
      // a single denormal and a tiny normal: not zero, so the minus stays
      {"TinyKeepsSign",    -1e-40L,   -1e-30L,   " -0.0000-0.0000"},
      // the extended values round to 0.1234 and 0.9877; their single roundings do not
      {"DigitsFromSingle", 0.12345L - 1e-12L, -(0.98765L + 1e-12L), "  0.1235-0.9876"},
      {"Ten",               10,       -10,       "  10.0000-10.0000"},
      {"Wide",             -123.25L,   1e6L,     " -123.2500+1000000.0000"},
      {"BeyondSingle",      1e39L,    -1e39L,    "  Inf-Inf"},
      {"Infinities",       -inf,       inf,      " -Inf+Inf"},
      {"NaNs",              nan,      -nan,      "  NaN+NaN"},
  };
  // clang-format on
  for (const ElementRow& row : rows) {
    SCOPED_TRACE(row.name);
    Complex a[1][maxA]{};
    a[0][0] = Complex(row.re, row.im);
    EXPECT_EQ(Printed(a, 1, 1), std::string(row.text) + "\n\n");
  }
}

struct LayoutRow {
  const char* name;
  int m, n;
  const char* text;
};

TEST(WriteMatrix, PrintsTheUpperLeftBlockRowByRow) {
  Complex a[3][maxA]{};  // (i, j) = i + (j/8)i over a 3-by-4 block, more than any row prints
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) a[i][j] = Complex(i, j / 8.0L);
  // clang-format off
  const LayoutRow rows[] = {
      {"NoRows",     0, 3, "\n"},
      {"NoColumns",  2, 0, "\n\n\n"},
      {"TwoByThree", 2, 3, "  0.0000+0.0000  0.0000+0.1250  0.0000+0.2500\n"
                           "  1.0000+0.0000  1.0000+0.1250  1.0000+0.2500\n\n"},
      {"OneColumn",  3, 1, "  0.0000+0.0000\n  1.0000+0.0000\n  2.0000+0.0000\n\n"},
  };
  // clang-format on
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Printed(a, row.m, row.n), row.text);
  }
}

bool SameBits(ext x, ext y) { return x == y && std::signbit(x) == std::signbit(y); }

TEST(SetTo, PartsAreTheArgumentsWithSignsOfZero) {
  const float parts[][2] = {{0.0f, 0.0f}, {-0.0f, -0.0f}, {0.4499f, -0.1267f}, {-0.0975f, 0.9019f}};
  for (const auto& xy : parts) {
    SCOPED_TRACE(testing::Message() << xy[0] << " " << xy[1]);
    const Complex z = SetTo(xy[0], xy[1]);
    EXPECT_TRUE(SameBits(z.real(), xy[0]));
    EXPECT_TRUE(SameBits(z.imag(), xy[1]));
  }
}

// clock_t readings for a number of milliseconds, at whatever rate the platform counts
constexpr std::clock_t Ms(long long ms) {
  return static_cast<std::clock_t>(ms * (CLOCKS_PER_SEC / 1000));
}

struct TicksRow {
  const char* name;
  std::clock_t raw;
  std::uint32_t ticks;
};

TEST(Clock, TicksAtOneThousandPerSecondInThirtyTwoBits) {
  static_assert(sizeof(std::clock_t) >= 8, "the wrap row needs a 64-bit clock_t");
  // clang-format off
  const TicksRow rows[] = {
      {"Failure",      static_cast<std::clock_t>(-1), 0xFFFFFFFFu},
      {"Start",        0,                             0},
      {"OneSecond",    CLOCKS_PER_SEC,                1000},
      {"PartTickDrop", Ms(1234) + Ms(1) - 1,          1234},
      {"WrapsAt2To32", Ms((1LL << 32) + 7),           7},
  };
  // clang-format on
  for (const TicksRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ClockTicks(row.raw), row.ticks);
  }
}

std::tm Tm(int year, int mon, int mday, int wday, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

std::string Stamp(double time1, const std::tm* newtime) {
  CaptureStdout();
  StampLine(time1, newtime);
  return GetCapturedStdout();
}

struct ElapsedRow {
  const char* name;
  std::clock_t raw0, raw1;  // the clock at the previous stamp and at this one
  const char* seconds;
};

TEST(Clock, StampShowsTrueSecondsAndFailureGivesZero) {
  const std::tm t = Tm(2024, 0, 3, 3, 4, 5, 6);
  // clang-format off
  const ElapsedRow rows[] = {
      {"Failure",       static_cast<std::clock_t>(-1), static_cast<std::clock_t>(-1), "0.00"},
      {"Unchanged",     Ms(7),             Ms(7),              "0.00"},
      {"TwoAndAHalf",   0,                 Ms(2500),           "2.50"},
      {"FromOneSecond", CLOCKS_PER_SEC,    Ms(1000 + 1234),    "1.23"},
      {"RoundsUp",      0,                 Ms(1999),           "2.00"},
  };
  // clang-format on
  for (const ElapsedRow& row : rows) {
    SCOPED_TRACE(row.name);
    time0 = ClockSeconds(ClockTicks(row.raw0));  // as main does before the first stamp
    const double time1 = ClockSeconds(ClockTicks(row.raw1));
    EXPECT_EQ(Stamp(time1, &t),
              std::string("Wed Jan  3 04:05:06 2024  ") + row.seconds + " sec.\n");
    EXPECT_EQ(Stamp(time1, &t), "Wed Jan  3 04:05:06 2024  0.00 sec.\n");  // time0 moved on
  }
}

struct DateRow {
  const char* name;
  std::tm t;
  const char* text;
};

TEST(DateText, FieldsAndTheirLimits) {
  // clang-format off
  const DateRow rows[] = {
      {"OneDigitDay",    Tm(2024,  0,  3, 3,  4,  5,  6), "Wed Jan  3 04:05:06 2024"},
      {"TwoDigitDay",    Tm(1999, 11, 31, 5, 23, 59, 59), "Fri Dec 31 23:59:59 1999"},
      {"LeapSecond",     Tm(2016, 11, 31, 6, 23, 59, 60), "Sat Dec 31 23:59:60 2016"},
      {"Year1000",       Tm(1000,  5, 15, 0,  0,  0,  0), "Sun Jun 15 00:00:00 1000"},
      {"Year9999",       Tm(9999, 11, 31, 5, 23, 59, 59), "Fri Dec 31 23:59:59 9999"},
      {"Year10000",      Tm(10000, 0,  1, 6,  0,  0,  0), kPlaceholder},
      {"Year999",        Tm(999,  11, 31, 2,  0,  0,  0), kPlaceholder},
      {"YearMinus100",   Tm(-100,  0,  1, 0,  0,  0,  0), kPlaceholder},
      {"WeekdaySeven",   Tm(2024,  0,  3, 7,  4,  5,  6), kPlaceholder},
      {"MonthTwelve",    Tm(2024, 12,  3, 3,  4,  5,  6), kPlaceholder},
      {"DayZero",        Tm(2024,  0,  0, 3,  4,  5,  6), kPlaceholder},
      {"HourHundred",    Tm(2024,  0,  3, 3, 100, 5,  6), kPlaceholder},
  };
  // clang-format on
  for (const DateRow& row : rows) {
    SCOPED_TRACE(row.name);
    char sta[30];
    std::memset(sta, 'X', sizeof sta);
    DateText(&row.t, sta);
    EXPECT_EQ(std::string(sta), row.text);
    EXPECT_EQ(std::strlen(sta), 24u);
  }
  char sta[30];
  DateText(nullptr, sta);
  EXPECT_STREQ(sta, kPlaceholder);
}

// The C library's own date text is an independent source for every weekday, month and day.
TEST(DateText, AgreesWithTheCLibrary) {
  for (std::time_t t = 0; t < 4'000'000'000; t += 987'654) {  // about 11 days 10 hours apart
    const std::tm* utc = std::gmtime(&t);
    ASSERT_NE(utc, nullptr);
    const std::string want = std::string(std::asctime(utc)).substr(0, 24);
    char sta[30];
    DateText(utc, sta);
    ASSERT_EQ(std::string(sta), want) << "time_t " << t;
  }
}

struct PlatformRow {
  const char* name;
  std::time_t ltime;
  bool localtimeFails;  // else localtime gives a year beyond 9999
};

// What the platform's time() and localtime() give when they fail, and the far future.
TEST(TimeStamp, UnknownDateOrFiveDigitYearPrintsPlaceholder) {
  // clang-format off
  const PlatformRow rows[] = {
      {"TimeFailed",      static_cast<std::time_t>(-1),             true},
      {"LocaltimeFailed", std::numeric_limits<std::time_t>::max(),  true},
      {"Year10000",       std::time_t{253402300800} + 2 * 86400,    false},  // 3 Jan 10000 UTC
  };
  // clang-format on
  for (const PlatformRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::tm* newtime = LocalTime(row.ltime);
    if (row.localtimeFails) {
      EXPECT_EQ(newtime, nullptr);
    } else {
      ASSERT_NE(newtime, nullptr);
      EXPECT_GE(newtime->tm_year + 1900, 10000);
    }
    time0 = 1.5;
    EXPECT_EQ(Stamp(1.5, newtime), std::string(kPlaceholder) + "  0.00 sec.\n");
  }
}

// Points descriptor 1 at a device until the next Point or the end of the scope, when the test's
// own standard output comes back with its error flag cleared.
class StdoutOn {
 public:
  StdoutOn() : saved_(dup(1)) { std::fflush(stdout); }
  ~StdoutOn() {
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  void Point(const char* device) {
    std::fflush(stdout);
    const int fd = open(device, O_WRONLY);
    ASSERT_GE(fd, 0) << device;
    dup2(fd, 1);
    close(fd);
  }

 private:
  int saved_;
};

struct WriteRow {
  const char* name;
  bool failInTheMiddle;  // a text larger than any stdio buffer goes to /dev/full
  int status;
  const char* err;
};

// A write that fails halfway is remembered with its own cause, though later writes succeed and
// errno changes before the end; the report then ends with status 1 and one line. A stale errno
// alone is no failure.
TEST(EndReport, FirstFailedWriteDecidesStatusAndCause) {
  const std::string large(1 << 17, 'x');
  // clang-format off
  const WriteRow rows[] = {
      {"FailInTheMiddle", true,  1, "Corvantix: cannot write the report: No space left on device\n"},
      {"AllWritten",      false, 0, ""},
  };
  // clang-format on
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.name);
    writeError = 0;
    int status = -1;
    CaptureStderr();
    {
      StdoutOn out;
      if (row.failInTheMiddle) {
        out.Point("/dev/full");
        Print("%s", large.c_str());
      }
      out.Point("/dev/null");
      Print("%s", large.c_str());
      Print("Normal end of execution\n\n");
      errno = ENOENT;  // as a failed look-up of the time zone leaves it
      status = EndReport();
    }
    EXPECT_EQ(GetCapturedStderr(), row.err);
    EXPECT_EQ(status, row.status);
    writeError = 0;
  }
}

}  // namespace
