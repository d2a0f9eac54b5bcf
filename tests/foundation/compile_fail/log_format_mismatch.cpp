// Calls of the checked log whose format does not fit their arguments. Each
// case is compiled on its own by a CTest test (tests/foundation/CMakeLists.txt)
// that expects the compiler to refuse it and to name the reason.
#include <cstdint>
#include <string>

#include "foundation/log.h"

void Case(int64_t wide, const char16_t* runtimeFormat) {
  (void)wide;
  (void)runtimeFormat;
#if defined(KES_CASE_Fits)
  KES_LOG(kLogInfo, u"%lld %s", wide, runtimeFormat);
  KES_LOG(kLogInfo, "%lld %s", wide, std::string("fits"));
#elif defined(KES_CASE_IntegerTooWide)
  KES_LOG(kLogInfo, u"%d", wide);
#elif defined(KES_CASE_NoText)
  KES_LOG(kLogInfo, "%s", 5);
#elif defined(KES_CASE_TooFewArguments)
  KES_LOG(kLogInfo, u"%d %d", 1);
#elif defined(KES_CASE_TooManyArguments)
  KES_LOG(kLogInfo, "%d", 1, 2);
#elif defined(KES_CASE_FormatNotALiteral)
  KES_LOG(kLogInfo, runtimeFormat, 1);
#endif
}
