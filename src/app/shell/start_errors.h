#pragma once
// The errors that a start of the player logs, kept step by step: a step that
// fails names its own error, not one of an earlier step that the start
// survived (no sound device, a missing loading picture).
#include <string>

// While it lives, the first error logged in each step is kept.
class TStartErrors {
 public:
  TStartErrors();
  ~TStartErrors();
  TStartErrors(const TStartErrors&) = delete;
  TStartErrors& operator=(const TStartErrors&) = delete;
};

// Errors logged from here on belong to the step (or the part of one) that
// begins; what was kept before is forgotten.
void BeginStartErrorStep();
// The first error logged since the step began, without its time; empty when
// there was none.
const std::string& StartStepError();
