/*
 * Maps a stroke width to core and fringe sizes by linear pieces that meet at whole widths, after
 * which the overload with options scales the fringe but leaves the core alone.
 */
#include "render/stroke_options.h"

#include <cmath>

void CoreAndFringeForWidth(double w, double& t, double& r) {
  t = 1;
  r = 0;
  const double f = w - std::floor(w);
  if (w >= 0 && w < 1) {
    t = 0.05;
    r = 0.768;
  } else if (w >= 1 && w < 2) {
    t = 0.05 + 0.33 * f;
    r = 0.768 + 0.312 * f;
  } else if (w >= 2 && w < 3) {
    // Width 2.5 has f = 0.5, so t = 0.38 + 0.29 = 0.67.
    t = 0.38 + 0.58 * f;
    r = 1.08;
  } else if (w >= 3 && w < 4) {
    t = 0.96 + 0.48 * f;
    r = 1.08;
  } else if (w >= 4 && w < 5) {
    t = 1.44 + 0.46 * f;
    r = 1.08;
  } else if (w >= 5 && w < 6) {
    t = 1.9 + 0.6 * f;
    r = 1.08;
  } else if (w >= 6) {
    t = 2.5 + 0.5 * (w - 6);
    r = 1.08;
  }
}

void CoreAndFringeForWidth(double w, const TStrokeOptions* options, double& t, double& r) {
  CoreAndFringeForWidth(w, t, r);
  if (options && options->feather && !options->noFeatherAtCore && options->feathering != 1) r *= options->feathering;
}
