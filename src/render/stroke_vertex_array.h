#pragma once
// The vertex arrays that the line stroker fills: coloured 2D vertices as a
// triangle list or strip, the cutting of triangles by a line that the joint
// builder uses, and the colour helpers of the stroker's module.
//
// A vertex is three 32-bit words, the layout handed to the device: x and y
// as floats, then the colour with red in bits 0-7, green 8-15, blue 16-23 and
// alpha 24-31. Positions come in as doubles, colours as four floats in 0..1.
#include <cstdint>
#include <vector>

struct TStrokePoint {
  double x = 0;
  double y = 0;
  bool operator==(const TStrokePoint& o) const { return x == o.x && y == o.y; }
};

struct TStrokeColour {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  bool operator==(const TStrokeColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class TStrokeVertexArray {
 public:
  static constexpr int32_t kTriangleList = 4;
  static constexpr int32_t kTriangleStrip = 5;

  explicit TStrokeVertexArray(int32_t mode = kTriangleList) : mode_(mode) {}

  // An empty triangle list on the heap; null when memory is exhausted.
  static TStrokeVertexArray* Create();
  // Null is ignored.
  static void Destroy(TStrokeVertexArray* array);

  // Appends one vertex and gives its index. Each channel is scaled by 255
  // and held to 0..255 (NaN is 0); `fade` makes the alpha 0. After a Jump the
  // vertex is stored twice.
  int32_t Push(const TStrokePoint& p, const TStrokeColour& colour, bool fade);
  void PushTriangle(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c, const TStrokeColour& ca,
                    const TStrokeColour& cb, const TStrokeColour& cc, bool fadeA, bool fadeB, bool fadeC);
  // Two triangles of a list: a, b, c and b, c, d.
  void PushQuad(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c, const TStrokePoint& d,
                const TStrokeColour& ca, const TStrokeColour& cb, const TStrokeColour& cc, const TStrokeColour& cd);
  void PushQuad(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c, const TStrokePoint& d,
                const TStrokeColour& ca, const TStrokeColour& cb, const TStrokeColour& cc, const TStrokeColour& cd,
                bool fadeA, bool fadeB, bool fadeC, bool fadeD);
  // A copy of the last vertex as stored; nothing when the array is empty.
  void RepeatLast();
  // Strips only: the last vertex and the next one pushed are doubled, so the
  // triangles joining two unconnected pieces have no area.
  void Jump();
  // Same modes concatenate; a strip of more than 2 vertices goes into a list
  // as its triangles; any other combination appends nothing.
  void Append(const TStrokeVertexArray& other);
  // Keeps the capacity.
  void Clear();
  void Swap(TStrokeVertexArray& other);

  // Out-of-range indices give (0, 0), a transparent black and no change.
  TStrokePoint GetPoint(int32_t i) const;
  // Vertex count + i, the index held to 0 .. count - 1.
  TStrokePoint GetPointFromEnd(int32_t i) const;
  TStrokeColour GetColour(int32_t i) const;
  void CopyVertex(int32_t destination, int32_t source);
  void SetVertex(int32_t i, double x, double y, const TStrokeColour& colour);

  int32_t GetCount() const { return count_; }
  int32_t GetMode() const { return mode_; }
  bool IsJumpPending() const { return jumpPending_; }
  const std::vector<uint32_t>& GetWords() const { return words_; }

  // Draws the array at once through the graphics manager with the
  // vertex-colour shader; an empty array issues no device call.
  void Draw() const;
  // A debugging overlay: every triangle stroked as a thin red outline.
  void DrawTriangleOutlines() const;

  // Treats the array as a triangle list and removes from every triangle
  // present at the call the part on C's side of the line AB.
  void CutByLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c);

 private:
  int32_t count_ = 0;
  int32_t mode_ = kTriangleList;
  bool jumpPending_ = false;
  std::vector<uint32_t> words_;
};

// The address of a vertex's x (0), y (1) or colour (2) word; any other field
// gives x.
uint32_t* VertexField(uint32_t* vertex, int32_t field);

// One triangle cut by a line: piece 0 lies away from the reference point,
// piece 1 on its side; each is a triangle (3 corners), a quad (4) or empty.
struct TStrokeCut {
  TStrokePoint points[2][4];
  TStrokeColour colours[2][4];
  int32_t corners[2] = {0, 0};
};

// Splits the triangle held in the first three corners of piece 0 by the line
// AB and gives how many of its corners lie on C's side. Cut points take the
// line's end colours when both are given and the cut lies between the ends,
// else the colour along the triangle's edge.
int32_t SplitTriangleByLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c,
                            const TStrokeColour* colourA, const TStrokeColour* colourB, TStrokeCut& cut);

// Pushes into `destination` the parts of every triangle of `source` that lie
// outside the region on the reference side of all lines (at most 10 lines);
// line j runs from from[j] to to[j] with reference point reference[j].
void ClipTrianglesByLines(const TStrokeVertexArray& source, TStrokeVertexArray& destination, const TStrokePoint* from,
                          const TStrokePoint* to, const TStrokePoint* reference, const TStrokeColour* fromColours,
                          const TStrokeColour* toColours, int32_t lineCount);

// Intersection of the lines P1P2 and P3P4: 1 within both segments, 3 outside
// the first only, 4 outside the second only, 5 outside both; 0 for parallel
// lines (the point (0, 0)), 2 for coincident ones (the midpoint of P1P2),
// which leave ua and ub unwritten.
int32_t IntersectLines(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                       TStrokePoint& out, double* ua = nullptr, double* ub = nullptr);

// ---- colour helpers -------------------------------------------------------
// a (1 - f) + b f per channel, f held to 0..1. Not the packed-colour
// LerpColour of vector_math.h.
TStrokeColour LerpColour(const TStrokeColour& a, const TStrokeColour& b, float f);
// The channels in one sixth of the hue circle (0..5, else 5) from the value
// v and that sector's p, q and t.
void HsvSectorToRgb(int sector, float v, float p, float q, float t, float& r, float& g, float& b);
// Hue in degrees.
void HsvToRgb(float h, float s, float v, float& r, float& g, float& b);
// Black gives hue -1; a grey gives hue 0.
void RgbToHsv(float r, float g, float b, float& h, float& s, float& v);
float Max3(float a, float b, float c);
float Min3(float a, float b, float c);
uint32_t PackRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
bool InUnitRange(float v);
double DistanceSquared(const TStrokePoint& a, const TStrokePoint& b);
// ((d - x) a + x b) / d.
double LerpByRatio(double a, double b, double x, double d);
// Red, green and blue in place; alpha is left alone. `srgb` chooses the sRGB
// curve over the plain 2.2 power.
void LinearToGamma(TStrokeColour& colour, bool srgb);
void GammaToLinear(TStrokeColour& colour, bool srgb);
