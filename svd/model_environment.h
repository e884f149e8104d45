// The floating-point controls the numeric model needs, held for the duration of a call. Not
// installed: the routine and the interface above it use it around their arithmetic.
#pragma once
#include <cstdint>

namespace csvd_internal {

#if defined(__x86_64__) || defined(__i386__)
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
class ModelEnvironment {
 public:
  ModelEnvironment() {
    asm volatile("fnstcw %0" : "=m"(cw_));
    asm volatile("stmxcsr %0" : "=m"(csr_));
    x87_ = (cw_ & kCwControls) != kCwModel;
    sse_ = (csr_ & kCsrControls) != kCsrModel;
    if (x87_) {
      asm volatile("fnstsw %0" : "=m"(sw_));
      const std::uint16_t cw = std::uint16_t((cw_ & ~kCwControls) | kCwModel);
      asm volatile("fldcw %0" : : "m"(cw) : "memory");
    }
    if (sse_) {
      const std::uint32_t csr = (csr_ & ~kCsrControls) | kCsrModel;
      asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
    }
  }
  ~ModelEnvironment() {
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
  std::uint16_t cw_, sw_ = 0;
  std::uint32_t csr_;
  bool x87_, sse_;
};
#else
// Elsewhere the platform's extended type brings its own environment handling.
struct ModelEnvironment {
  ModelEnvironment() {}
};
#endif

}  // namespace csvd_internal
