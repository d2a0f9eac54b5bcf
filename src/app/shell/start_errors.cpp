/*
 * Keeps the first error line of a start step in one file-wide string, filled by the log hook.
 */
#include "app/shell/start_errors.h"

#include "foundation/log.h"

namespace {

std::string stepError;

}  // namespace

TStartErrors::TStartErrors() {
  stepError.clear();
  SetLogHook([](int32_t level, const std::string& line) {
    if (level != kLogError || !stepError.empty()) return;
    // "H:MM:SS.mmm: " goes; the message stays.
    const size_t text = line.find(": ");
    // "0:00:01.250: no device" is kept as "no device"; the time's own colons have no space after
    // them.
    stepError = text == std::string::npos ? line : line.substr(text + 2);
  });
}

TStartErrors::~TStartErrors() { SetLogHook(nullptr); }

void BeginStartErrorStep() { stepError.clear(); }

const std::string& StartStepError() { return stepError; }
