/*
 * Eases transition progress: 0.25 gives 0.125 and 0.75 gives 0.875.
 */
#include "render/easing.h"

float EaseInOutQuad(float x) { return x < 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }
