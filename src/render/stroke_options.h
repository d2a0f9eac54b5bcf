#pragma once
// What a caller asks of the line stroker, and the rule that turns a stroke
// width into the half-width of its solid core and the width of the fringe
// whose alpha falls to 0 on either side.
#include <cstdint>

class TStrokeVertexArray;

enum TStrokeJoint : int8_t {
  eStrokeJointMiter = 0,
  eStrokeJointBevel = 1,
  eStrokeJointRound = 2,
};

// A cap style, optionally plus a modifier that limits where caps go.
enum TStrokeCap : int8_t {
  eStrokeCapButt = 0,
  eStrokeCapRound = 1,
  eStrokeCapSquare = 2,
  eStrokeCapOuterButt = 3,
  eStrokeCapFirstOnly = 10,
  eStrokeCapLastOnly = 20,
  eStrokeCapNone = 30,
};

struct TStrokeOutput {
  // Outline every produced triangle after stroking (a debugging overlay).
  bool outlineTriangles = false;
  // Append the triangles to `target` instead of drawing them.
  bool keep = false;
  TStrokeVertexArray* target = nullptr;
};

// All zero is the default: miter joints, butt caps, no feathering, drawn at
// once.
struct TStrokeOptions {
  TStrokeOutput* output = nullptr;
  int8_t joint = eStrokeJointMiter;
  int8_t cap = eStrokeCapButt;
  bool feather = false;
  double feathering = 0;
  // With `feather`: the fringe across the caps keeps width 1.
  bool noFeatherAtCap = false;
  // With `feather`: the fringe along the line keeps its natural width.
  bool noFeatherAtCore = false;
};

// Per run of a polyline.
struct TStrokeRunFlags {
  bool constColour = false;
  bool constWidth = false;
  bool noCapFirst = false;
  bool noCapLast = false;
  // The run starts at the midpoint of its first segment (it continues one).
  bool joinFirst = false;
  // The run ends at the midpoint of its last segment (another continues it).
  bool joinLast = false;
  // Element i: the length of the segment that ends at point i.
  const double* segmentLengths = nullptr;
};

// t, the core's half-width, and r, the fringe's width, for a full width w;
// a negative width gives t = 1 and r = 0.
void CoreAndFringeForWidth(double w, double& t, double& r);
// The same with the options' feathering: with `feather` set,
// `noFeatherAtCore` clear and `feathering` not 1, r is multiplied by
// `feathering`. Null options are the defaults.
void CoreAndFringeForWidth(double w, const TStrokeOptions* options, double& t, double& r);
