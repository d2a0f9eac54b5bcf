#pragma once
// The 33 easing functions, chosen by the easing index 3 x family + variant
// (families Back, Bounce, Circ, Cubic, Elastic, Linear, None, Quad, Quart,
// Quint, Sine; variants In, Out, InOut). Scripts see the indices as the
// "ease..." Lua globals and the Ease enumeration.
#include <cstdint>

using TEasingFunction = double (*)(double);

constexpr int32_t kEasingCount = 33;
constexpr int32_t kEaseLinearInOut = 17;

bool IsEasingIndex(int32_t index);
// The function of the index; any index outside 0..32 gives LinearInOut.
TEasingFunction EasingFunction(int32_t index);
// "BackIn" ... "SineInOut"; null outside 0..32.
const char* EasingName(int32_t index);
