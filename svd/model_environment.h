// The floating-point controls the numeric model needs, held for the duration of a call. Not
// installed: the routine and the interface above it use it around their arithmetic.
#pragma once
#include <cfloat>
#include <cstdint>

namespace csvd_internal {

#if defined(__x86_64__) || defined(__i386__)
#define CSVD_MODEL_X87 (LDBL_MANT_DIG == 64)
// The floating-point controls the numeric model needs, set for the call's duration: the x87
// unit (every long double) at 64-bit precision and both units rounding to nearest, subnormals
// kept (SSE's flush-to-zero and denormals-are-zero off), every exception masked. A caller
// already there pays the two reads and compares; otherwise its controls come back exactly.
//
// Exception flags: those the call raises are added to the caller's, as by any other arithmetic,
// except flags of exceptions the caller has unmasked. The call handles each of those itself
// (masked, as the model runs), and an x87 flag left pending under an unmasked exception would
// trap at the caller's next x87 instruction, far from any cause.
// (Builds that reach here use SSE for float and double; the #error checks above see to that.)
// Where long double is not the x87 format (-mlong-double-64), no instruction of the call uses the
// x87 unit: the extended values are computed in integer arithmetic, float and double on SSE. Its
// controls and flags are then left alone, and only MXCSR is set.
class ModelEnvironment {
 public:
  ModelEnvironment() {
    asm volatile("stmxcsr %0" : "=m"(csr_));
    sse_ = (csr_ & kCsrControls) != kCsrModel;
#if CSVD_MODEL_X87
    asm volatile("fnstcw %0" : "=m"(cw_));
    x87_ = (cw_ & kCwControls) != kCwModel;
    if (x87_) {
      asm volatile("fnstsw %0" : "=m"(sw_));
      const std::uint16_t cw = std::uint16_t((cw_ & ~kCwControls) | kCwModel);
      asm volatile("fldcw %0" : : "m"(cw) : "memory");
    }
#endif
    if (sse_) {
      const std::uint32_t csr = (csr_ & ~kCsrControls) | kCsrModel;
      asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
    }
  }
  ~ModelEnvironment() {
#if CSVD_MODEL_X87
    if (x87_) {
      // The environment image: control word, status word, tag word, then the last
      // instruction's addresses, which fldenv puts back as they were.
      std::uint16_t env[14];
      asm volatile("fnstenv %0" : "=m"(env) : : "memory");
      const unsigned masked = cw_ & 0x3Fu;
      const unsigned flags = (sw_ & 0x3Fu) | (env[2] & masked);
      // Error summary and busy: set only if the caller itself had a trap pending.
      const unsigned pending = (flags & ~masked) != 0 ? 0x8080u : 0u;
      env[0] = cw_;
      env[2] = std::uint16_t((env[2] & ~0x80BFu) | flags | pending);
      asm volatile("fldenv %0" : : "m"(env) : "memory");
    }
#endif
    if (sse_) {
      std::uint32_t now;
      asm volatile("stmxcsr %0" : "=m"(now));
      const std::uint32_t masked = (csr_ >> 7) & 0x3Fu;
      const std::uint32_t csr = csr_ | (now & masked);
      asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
    }
  }
  ModelEnvironment(const ModelEnvironment&) = delete;
  ModelEnvironment& operator=(const ModelEnvironment&) = delete;

 private:
  // x87 control word: exception masks (bits 0-5), precision (8-9, 3 = 64 bits), rounding
  // (10-11, 0 = nearest). MXCSR: denormals-are-zero (6), masks (7-12), rounding (13-14),
  // flush-to-zero (15); bits 0-5 are the flags.
  static constexpr std::uint16_t kCwControls = 0x0F3F, kCwModel = 0x033F;
  static constexpr std::uint32_t kCsrControls = 0xFFC0, kCsrModel = 0x1F80;
#if CSVD_MODEL_X87
  std::uint16_t cw_, sw_ = 0;
  bool x87_;
#endif
  std::uint32_t csr_;
  bool sse_;
};
#undef CSVD_MODEL_X87
#elif defined(__aarch64__)
// The same on aarch64, where FPCR holds the controls of every float and double operation (the
// extended values are computed in integer arithmetic and need none): rounding to nearest, no
// flush-to-zero, NaN operands propagated rather than the default NaN, the alternate handling of
// FEAT_AFP off, every exception trap disabled. A caller already there pays one read and compare.
// Exception flags (FPSR) as on x86-64: those the call raises are added to the caller's, except
// flags of exceptions whose trap the caller has enabled.
class ModelEnvironment {
 public:
  ModelEnvironment() {
    asm volatile("mrs %0, fpcr" : "=r"(fpcr_));
    switched_ = (fpcr_ & kControls) != 0;
    if (switched_) {
      asm volatile("mrs %0, fpsr" : "=r"(fpsr_));
      const std::uint64_t model = fpcr_ & ~kControls;
      asm volatile("msr fpcr, %0" : : "r"(model) : "memory");
    }
  }
  ~ModelEnvironment() {
    if (!switched_) return;
    std::uint64_t now;
    asm volatile("mrs %0, fpsr" : "=r"(now));
    // The trap enables IOE..IXE (bits 8-12) and IDE (15) sit 8 bits above their flags.
    const std::uint64_t trapped = (fpcr_ >> 8) & kFlags;
    const std::uint64_t fpsr = fpsr_ | (now & kFlags & ~trapped);
    asm volatile("msr fpsr, %0" : : "r"(fpsr) : "memory");
    asm volatile("msr fpcr, %0" : : "r"(fpcr_) : "memory");
  }
  ModelEnvironment(const ModelEnvironment&) = delete;
  ModelEnvironment& operator=(const ModelEnvironment&) = delete;

 private:
  // FPCR: FIZ, AH, NEP (bits 0-2), trap enables (8-12, 15), rounding (22-23, 0 = nearest),
  // flush-to-zero (24), default NaN (25). FPSR: the flags IOC..IXC (bits 0-4) and IDC (7).
  static constexpr std::uint64_t kControls = 0x7u | 0x9F00u | 3u << 22 | 1u << 24 | 1u << 25;
  static constexpr std::uint64_t kFlags = 0x9Fu;
  std::uint64_t fpcr_, fpsr_ = 0;
  bool switched_;
};
#else
// Elsewhere the call runs in the caller's environment: round to nearest without flush-to-zero
// gives the model's bits.
struct ModelEnvironment {
  ModelEnvironment() {}
};
#endif

}  // namespace csvd_internal
