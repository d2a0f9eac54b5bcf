/*
 * Holds the label's pointer without copying, turning null into empty text.
 */
#include "lua/host/activity_label.h"

namespace {
const char* g_label = "";
}  // namespace

const char* GetActivityLabel() { return g_label; }
void SetActivityLabel(const char* label) { g_label = label ? label : ""; }
