#pragma once
// The easing curves the renderer's transitions share with the tweens.

// 2x^2 below 0.5, 1 - 2(1 - x)^2 from 0.5 on.
float EaseInOutQuad(float x);
