// libFuzzer target for CSVD. The bytes choose the arguments (mostly within the limits, sometimes
// not) and the entries (nice values at a common scale, tagged mixtures with special values, or
// raw 80-bit patterns). Every call must return, leave every guard cell as it was, and tell the
// truth: false outside the limits and on non-finite entries, and true only with outputs that form
// a decomposition of A; a call that leaves U or V out gives the same bits as one that forms both.
// A failed check prints what failed and traps, so the input is kept.
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tests/reliability/csvd_checks.h"

namespace {

using csvd_check::Args;
using csvd_check::ext;
using csvd_check::Frame;

// Reads the input front to back; past its end every byte is 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

int ArgFromByte(uint8_t b) {  // any small int, and the extremes
  if (b == 0x7F) return INT_MAX;
  if (b == 0x80) return INT_MIN;
  return static_cast<int8_t>(b);
}

Args ReadArgs(Bytes& in) {
  const uint8_t mode = in.Byte();
  uint8_t b[5];
  for (uint8_t& x : b) x = in.Byte();
  if ((mode & 0xE0) == 0xE0) {  // one input in eight: raw arguments, mostly outside the limits
    return {ArgFromByte(b[0]), ArgFromByte(b[1]), ArgFromByte(b[2]), ArgFromByte(b[3]),
            ArgFromByte(b[4])};
  }
  Args g;
  g.m = 1 + b[0] % maxA;
  g.n = 1 + b[1] % g.m;
  g.p = b[2] % (maxA - g.n + 1);
  const int nus[4] = {0, g.n, g.m, g.n + (b[3] >> 2) % (g.m - g.n + 1)};
  g.nu = nus[b[3] & 3];
  g.nv = b[4] & 1 ? g.n : 0;
  return g;
}

ext Raw(Bytes& in) {  // any 80-bit pattern, invalid encodings included
  unsigned char bits[sizeof(ext)] = {};
  for (int k = 0; k < 10; ++k) bits[k] = in.Byte();
  ext x;
  std::memcpy(&x, bits, sizeof x);
  return x;
}

ext Nice(Bytes& in, int exponent) {  // 16 significant bits at 2^exponent
  return std::ldexp(static_cast<ext>(static_cast<int16_t>(in.Word())), exponent - 15);
}

ext Special(Bytes& in) {
  static const ext table[] = {0,
                              -0.0L,
                              1,
                              -1,
                              std::numeric_limits<ext>::quiet_NaN(),
                              std::numeric_limits<ext>::infinity(),
                              -std::numeric_limits<ext>::infinity(),
                              LDBL_MAX,
                              -LDBL_MAX,
                              LDBL_MIN,
                              std::numeric_limits<ext>::denorm_min(),
                              FLT_MAX,
                              FLT_MIN,
                              std::numeric_limits<float>::denorm_min(),
                              0x1p20L,
                              0x1p-20L,
                              1e300L,
                              1e-300L,
                              1e4000L,
                              -1e-4000L};
  return table[in.Byte() % (sizeof table / sizeof table[0])];
}

// Fills rows 0..rows-1, columns 0..cols-1 of a.
void ReadEntries(Bytes& in, Complex a[][maxA], int rows, int cols) {
  const uint8_t mode = in.Byte();
  const uint8_t scale = in.Byte();
  // Nice values share one exponent: mostly within float's range, sometimes anywhere.
  const int exponent = mode & 4 ? static_cast<int8_t>(scale) * 128 : static_cast<int8_t>(scale);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      ext part[2];
      for (ext& x : part) switch (mode & 3) {
          case 1: {  // a tag per part
            const uint8_t tag = in.Byte() & 7;
            x = tag < 5 ? Nice(in, exponent) : tag < 7 ? Special(in) : Raw(in);
            break;
          }
          case 3:
            x = Raw(in);
            break;
          default:
            x = Nice(in, exponent);
        }
      a[i][j] = Complex(part[0], part[1]);
    }
}

[[noreturn]] void Fail(const Args& g, const std::string& what) {
  std::fprintf(stderr, "csvd_fuzz: m %d n %d p %d nu %d nv %d: %s\n", g.m, g.n, g.p, g.nu, g.nv,
               what.c_str());
  __builtin_trap();
}

// The Frobenius norm of A lies between s[0] and s[0] * sqrt(n): well inside float's normal
// range, a false result can only mean an iteration that did not converge.
bool LargestValueFitsFloat(const Complex a[][maxA], int m, int n) {
  const ext big = csvd_check::MaxPart(a, m, 0, n);
  if (big == 0) return true;
  const int scale = csvd_check::UnitExponent(big);
  ext sum = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) sum += std::norm(csvd_check::Scaled(a[i][j], scale));
  const int e = std::ilogb(std::sqrt(sum)) - scale;  // sum lies in [1, 2 m n)
  return e > -120 && e < 120;
}

// U^H E as returned: an E at the very ends of the extended range may overflow, which is a
// false result of its own.
bool ExtraColumnsFinite(const Complex a[][maxA], const Args& g) {
  for (int i = 0; i < g.m; ++i)
    for (int j = g.n; j < g.n + g.p; ++j)
      if (!std::isfinite(a[i][j].real()) || !std::isfinite(a[i][j].imag())) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const Args g = ReadArgs(in);
  const bool within = csvd_check::WithinLimits(g);
  Frame f;
  f.FillSentinels();
  // Outside the limits fill the whole block, which a routine ignoring them could reach.
  const int rows = within ? g.m : maxA, cols = within ? g.n + g.p : maxA;
  ReadEntries(in, f.a(), rows, cols);
  Complex a0[maxA][maxA];
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) a0[i][j] = f.a()[i][j];
  const Frame before = f;
  const bool ok = f.Call(g);

  if (!within) {
    if (ok) Fail(g, "true outside the limits");
    const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::Nothing());
    if (!stray.empty()) Fail(g, "outside the limits, " + stray);
    return 0;
  }
  if (!csvd_check::AllFinite(a0, g.m, g.n + g.p)) {
    if (ok) Fail(g, "true with a non-finite entry");
    for (int k = 0; k < g.n; ++k)
      if (!std::isnan(f.s()[k])) Fail(g, "s[" + std::to_string(k) + "] not NaN");
    const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::SOnly(g));
    if (!stray.empty()) Fail(g, "non-finite entry, " + stray);
    return 0;
  }
  const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::WritesOf(g));
  if (!stray.empty()) Fail(g, stray);
  if (ok) {
    const std::string wrong = csvd_check::CheckDecomposition(g, a0, f);
    if (!wrong.empty()) Fail(g, wrong);
    return 0;
  }
  if (LargestValueFitsFloat(a0, g.m, g.n) && ExtraColumnsFinite(f.a(), g))
    Fail(g, "false although the singular values fit float and U^H E is finite");
  // A false result writes its outputs as usual: the same as where U and V are formed.
  csvd_check::Arrays full;
  const std::string diff = csvd_check::SameAsFullCall(g, a0, f, false, full);
  if (!diff.empty()) Fail(g, diff);
  return 0;
}
