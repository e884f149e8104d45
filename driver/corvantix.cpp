// Corvantix: runs CSVD once on a built-in complex test matrix and prints the report. The exit
// status is 0 when the whole report was written, 1 when it could not be.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "svd/csvd.h"

using ext = long double;  // every complex part and every step of the reconstruction

int ti;        // the selected test case, 1 or 2
double time0;  // the clock reading in seconds at the previous time stamp

// The cause (an errno value) of the first failed write of the report; 0 while every write
// went through. Kept from the failing call itself, because the clock and the local time may
// change errno before the report ends.
int writeError = 0;

// printf on standard output, remembering the first failure. The run goes on after one: the
// report is already incomplete, and EndReport turns the failure into the exit status.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  errno = 0;  // a failure that sets no errno must not inherit an older cause
  const int written = std::vprintf(format, args);
  va_end(args);
  if (written < 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;
}

// Flushes the report and gives the exit status: 0 when all of it was written, otherwise 1
// after one line on standard error naming the cause. glibc's stdio drops buffered text whose
// write failed and keeps the stream's error flag, so the flag, not the flush, tells of an
// earlier failure, and the flush at exit has nothing left to retry.
int EndReport() {
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;
  if (std::ferror(stdout) && writeError == 0) writeError = EIO;
  if (writeError == 0) return 0;
  std::fprintf(stderr, "Corvantix: cannot write the report: %s\n", std::strerror(writeError));
  return 1;
}

// The process clock as a tick count at 1000 ticks per second, taken as an unsigned 32-bit number
// (it wraps after about 49.7 days of processor time). The clock's failure value passes through
// as all ones, so a clock that never works gives equal readings and 0.00 seconds at every stamp.
std::uint32_t ClockTicks(std::clock_t raw) {
  if (raw == static_cast<std::clock_t>(-1)) return 0xFFFFFFFFu;
  const auto ms = static_cast<std::uintmax_t>(raw) * 1000u / CLOCKS_PER_SEC;
  return static_cast<std::uint32_t>(ms);  // modulo 2^32
}

// A clock reading in seconds, from the 32-bit tick count at 1000 per second.
double ClockSeconds(std::uint32_t ticks) { return static_cast<double>(ticks) / 1000.0; }

// The local broken-down time of ltime, or nullptr when time() failed ((time_t)-1) or
// localtime() cannot represent it.
const std::tm* LocalTime(std::time_t ltime) {
  if (ltime == static_cast<std::time_t>(-1)) return nullptr;
  return std::localtime(&ltime);
}

// sta = "Www Mmm dd hh:mm:ss yyyy", 24 characters and a terminator, English names whatever the
// locale. Without a time, or with a field outside its range (a year outside 1000..9999 would not
// be four digits), sta is a placeholder of the same width.
void DateText(const std::tm* newtime, char sta[30]) {
  static const char placeholder[] = "??? ??? ?? ??:??:?? ????";
  static const char days[] = "SunMonTueWedThuFriSat";
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (newtime == nullptr) {
    std::snprintf(sta, 30, "%s", placeholder);
    return;
  }
  const int wday = newtime->tm_wday, mon = newtime->tm_mon, mday = newtime->tm_mday;
  const int hour = newtime->tm_hour, min = newtime->tm_min, sec = newtime->tm_sec;
  const int year = newtime->tm_year;  // since 1900
  if (wday < 0 || wday > 6 || mon < 0 || mon > 11 || mday < 1 || mday > 31 || hour < 0 ||
      hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 60 || year < 1000 - 1900 ||
      year > 9999 - 1900) {
    std::snprintf(sta, 30, "%s", placeholder);
    return;
  }
  std::snprintf(sta, 30, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days + 3 * wday, months + 3 * mon, mday,
                hour, min, sec, 1900 + year);
}

// Prints one time-stamp line for the clock reading time1 (seconds) and the local time newtime
// (nullptr: unknown); time0 moves on to time1.
void StampLine(double time1, const std::tm* newtime) {
  const double timeD = time1 - time0;
  time0 = time1;
  char sta[30];
  DateText(newtime, sta);
  Print("%s  %.2f sec.\n", sta, timeD);
}

void TimeStamp() {
  const double time1 = ClockSeconds(ClockTicks(std::clock()));
  const std::time_t ltime = std::time(nullptr);
  StampLine(time1, LocalTime(ltime));
}

void init() {
  static const char name[] = "Corvantix - Tests the CSVD routine, ACM Algorithm 358";
  static const char version[] = "Qel-Win32 Console Version 1.1.1";
  static const char author1[] = "Corvantix project, MIT licence";
  static const char author2[] = "Report problems through the project's issue tracker";
  static const char usage1[] = "Usage: Corvantix [1, 2] [>Test.out]";
  Print("\n%s\n", name);
  Print("%s\n", version);
  Print("%s\n", author1);
  Print("%s\n\n", author2);
  Print("%s\n\n", usage1);
}

// x + y*i; single-precision values widen exactly, so the parts are x and y, signs of zero kept.
Complex SetTo(float x, float y) { return Complex(ext(x), ext(y)); }

// One part of an element, rounded to single precision first: its sign character ('-' when
// negative, otherwise plus), then four decimals of its magnitude. A zero after rounding, of
// either sign, prints as 0.0000 with the plus character. Infinities keep the sign rule and
// print "Inf"; a NaN compares as not negative and prints "NaN" with the plus character.
static void WritePart(ext part, char plus) {
  const float r = static_cast<float>(part);
  Print("%c", r < 0 ? '-' : plus);
  if (std::isnan(r)) {
    Print("NaN");
  } else if (std::isinf(r)) {
    Print("Inf");
  } else if (r == 0) {
    Print("0.0000");
  } else {
    Print("%.4f", static_cast<double>(std::fabs(r)));
  }
}

// Rows 0..m-1, columns 0..n-1 of a, one row per line, then an empty line.
void WriteMatrix(const Complex a[][maxA], int m, int n) {
  for (int i = 0; i < m; i++) {
    for (int j = 0; j < n; j++) {
      Print(" ");
      WritePart(a[i][j].real(), ' ');
      WritePart(a[i][j].imag(), '+');
    }
    Print("\n");
  }
  Print("\n");
}

// The product written out on the parts, with no scaling and no library call.
static Complex Times(Complex p, Complex q) {
  return Complex(p.real() * q.real() - p.imag() * q.imag(),
                 p.real() * q.imag() + p.imag() * q.real());
}

// The test matrix, row by row: real and imaginary part of each element.
// clang-format off
static const float testA[5][5][2] = {
    {{ 0.4499f, -0.1267f}, {-0.2361f,  0.0775f}, { 0.5008f, -0.7799f}, {-0.7702f, -0.3143f},
     {-0.5084f,  0.5621f}},
    {{-0.8432f, -0.3443f}, { 0.0186f, -0.6332f}, { 0.3505f,  0.0166f}, {-0.8892f,  0.2657f},
     {-0.5066f,  0.6005f}},
    {{ 0.5896f,  0.2601f}, { 0.8928f,  0.0103f}, { 0.4350f, -0.2666f}, {-0.7799f, -0.5512f},
     {-0.1022f, -0.4500f}},
    {{ 0.3911f,  0.3234f}, {-0.5605f,  0.7638f}, {-0.2009f,  0.2707f}, { 0.0314f, -0.4336f},
     {-0.1046f,  0.3267f}},
    {{-0.1395f, -0.1561f}, { 0.3064f,  0.0263f}, {-0.0975f,  0.9019f}, { 0.2491f,  0.5787f},
     { 0.4106f, -0.8102f}}};
// clang-format on

void TestCSVD() {
  Complex a[8][maxA]{}, u[8][maxA]{}, v[8][maxA]{};
  float s[maxA]{};
  const int m = 5;
  const int n = ti == 2 ? 4 : 5;

  Print("TestCSVD\n");
  Print("Call ACM TOMS Algorithm 358 for the\n");
  Print("singular value decomposition:\n");
  Print("  A = U * S * V^H\n");
  Print("  of an M by N complex matrix A.\n");

  const Complex cZero = SetTo(0, 0);
  for (int i = 0; i < 5; i++)  // all 25 elements, also in test case 2
    for (int j = 0; j < 5; j++) a[i][j] = SetTo(testA[i][j][0], testA[i][j][1]);
  Print("\nMatrix A:\n\n");
  WriteMatrix(a, m, n);

  // The report prints what comes back; the result flag is not part of it.
  const int p = 0, nu = m, nv = n;
  CSVD(a, m, n, p, nu, nv, s, u, v);

  Print("Singular values (Diagonal of diagonal S matrix):\n\n");
  for (int i = 0; i < n; i++) Print("  %.7f\n", static_cast<double>(s[i]));
  if (m > n) {
    Print("\nU (Augmented to an orthogonal basis for the output space):\n\n");
  } else {
    Print("\nU:\n\n");
  }
  WriteMatrix(u, m, m);
  Print("V:\n\n");
  WriteMatrix(v, n, n);

  // A = U * S * V^H from the first min(m, n) columns, terms added in increasing k.
  for (int i = 0; i < m; i++) {
    for (int j = 0; j < n; j++) {
      a[i][j] = cZero;
      for (int k = 0; k < m && k < n; k++) {
        const Complex us(u[i][k].real() * ext(s[k]), u[i][k].imag() * ext(s[k]));
        a[i][j] += Times(us, std::conj(v[j][k]));
      }
    }
  }
  Print("Matrix U * S * V^H (Should equal the original A):\n\n");
  WriteMatrix(a, m, n);
}

int main(int argc, char* argv[]) {  // the run sequence, in the order the report prints
  init();
  char tc[5] = "1";                            // "1" and four NULs
  if (argc > 1) std::strncpy(tc, argv[1], 2);  // at most two characters are read
  ti = std::atoi(tc);
  if (ti != 1 && ti != 2) ti = 1;
  Print("Running test case %i of 2\n\n", ti);
  time0 = ClockSeconds(ClockTicks(std::clock()));
  TimeStamp();
  Print("\nCorvantix:\n");
  Print("Test the ACM TOMS 358 Algorithm CSVD\n\n");
  TestCSVD();
  Print("Corvantix:\n");
  Print("Normal end of execution\n\n");
  TimeStamp();
  return EndReport();
}
