// XYLOR_ASSERT(condition, why): states an invariant the code below relies on.
// Checked in debug and sanitizer builds (a broken one prints where and why and
// aborts, so the test or fuzzer that found it stops there); in release builds
// the condition is compiled but not evaluated. Not for input checks: input
// that can be wrong is refused with an error, never asserted.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(XYLOR_ASSERTIONS)
#define XYLOR_ASSERTIONS_ON 1
#else
#define XYLOR_ASSERTIONS_ON 0
#endif

namespace xylor::detail {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, int line,
                                         const char* why) noexcept {
  std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, why, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace xylor::detail

#if XYLOR_ASSERTIONS_ON
#define XYLOR_ASSERT(condition, why) \
  ((condition) ? void(0) : ::xylor::detail::AssertionFailed(#condition, __FILE__, __LINE__, why))
#else
#define XYLOR_ASSERT(condition, why) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
