/*
 * Stores vertices as three 32-bit words each (x and y as float bits, then a packed colour) and
 * offers the geometry and colour helpers that work on them. An array is either a triangle list or
 * a strip; a strip can hold separate parts joined by Jump, and Append unrolls it into a list.
 * CutByLine and ClipTrianglesByLines both remove what lies on one side of a line by running each
 * triangle through SplitTriangleByLine, which in turn uses IntersectLines. The word vector must
 * stay exactly three times the vertex count, as the accessors index by it.
 */
#include "render/stroke_vertex_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

uint32_t FloatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

float BitsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// Out-of-range channels are held to the byte's ends: keeping only the low 8
// bits of the scaled value would make 1.01 nearly black and -0.01 opaque.
uint32_t ChannelByte(float c) {
  const float scaled = c * 255.0f;
  // Written as a negated test so that NaN also ends up as 0 and never reaches the integer cast.
  // In-range values are cut off, not rounded: 0.5 gives 127.
  if (!(scaled > 0)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

// Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF. Fading clears
// alpha alone; the vertex keeps its red, green and blue, so a blend towards it loses opacity
// without changing hue.
uint32_t PackColour(const TStrokeColour& c, bool fade) {
  const uint32_t alpha = fade ? 0 : ChannelByte(c.a);
  return ChannelByte(c.r) | ChannelByte(c.g) << 8 | ChannelByte(c.b) << 16 | alpha << 24;
}

TStrokeColour UnpackColour(uint32_t w) {
  return {static_cast<float>(w & 0xff) / 255.0f, static_cast<float>((w >> 8) & 0xff) / 255.0f,
          static_cast<float>((w >> 16) & 0xff) / 255.0f, static_cast<float>((w >> 24) & 0xff) / 255.0f};
}

bool NearZero(double v) { return v > -1e-11 && v < 1e-11; }

// The sign of a cross product: true for one side of the directed line a-b, false for the other
// side and for points on the line itself. Swapping a and b swaps the sides.
bool Side(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& x) {
  return (x.y - a.y) * (b.x - a.x) - (x.x - a.x) * (b.y - a.y) > 0;
}

// The three corners and colours of triangle t of a list.
void ReadTriangle(const TStrokeVertexArray& array, int32_t t, TStrokePoint* points, TStrokeColour* colours) {
  for (int32_t k = 0; k < 3; ++k) {
    points[k] = array.GetPoint(3 * t + k);
    colours[k] = array.GetColour(3 * t + k);
  }
}

// A quad's corners come in strip order, so its two triangles share the edge p[1]-p[2]. Zero
// corners push nothing, which lets callers pass an empty side as it is.
void PushPiece(TStrokeVertexArray& out, const TStrokePoint* p, const TStrokeColour* c, int32_t corners) {
  if (corners >= 3) out.PushTriangle(p[0], p[1], p[2], c[0], c[1], c[2], false, false, false);
  if (corners == 4) out.PushTriangle(p[1], p[2], p[3], c[1], c[2], c[3], false, false, false);
}

}  // namespace

TStrokeVertexArray* TStrokeVertexArray::Create() { return new (std::nothrow) TStrokeVertexArray(kTriangleList); }

void TStrokeVertexArray::Destroy(TStrokeVertexArray* array) { delete array; }

int32_t TStrokeVertexArray::Push(const TStrokePoint& p, const TStrokeColour& colour, bool fade) {
  const int32_t index = count_;
  words_.push_back(FloatBits(static_cast<float>(p.x)));
  words_.push_back(FloatBits(static_cast<float>(p.y)));
  words_.push_back(PackColour(colour, fade));
  ++count_;
  // The second half of a jump: the first vertex after it is doubled. The flag is cleared before
  // the repeat so that one jump doubles one vertex.
  if (jumpPending_) {
    jumpPending_ = false;
    RepeatLast();
  }
  return index;
}

void TStrokeVertexArray::PushTriangle(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c,
                                      const TStrokeColour& ca, const TStrokeColour& cb, const TStrokeColour& cc,
                                      bool fadeA, bool fadeB, bool fadeC) {
  Push(a, ca, fadeA);
  Push(b, cb, fadeB);
  Push(c, cc, fadeC);
}

void TStrokeVertexArray::PushQuad(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c,
                                  const TStrokePoint& d, const TStrokeColour& ca, const TStrokeColour& cb,
                                  const TStrokeColour& cc, const TStrokeColour& cd) {
  PushQuad(a, b, c, d, ca, cb, cc, cd, false, false, false, false);
}

void TStrokeVertexArray::PushQuad(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c,
                                  const TStrokePoint& d, const TStrokeColour& ca, const TStrokeColour& cb,
                                  const TStrokeColour& cc, const TStrokeColour& cd, bool fadeA, bool fadeB, bool fadeC,
                                  bool fadeD) {
  PushTriangle(a, b, c, ca, cb, cc, fadeA, fadeB, fadeC);
  PushTriangle(b, c, d, cb, cc, cd, fadeB, fadeC, fadeD);
}

void TStrokeVertexArray::RepeatLast() {
  if (count_ <= 0) return;
  const size_t last = words_.size() - 3;
  // Copied to locals first, because the insert may reallocate the vector being read.
  const uint32_t x = words_[last], y = words_[last + 1], colour = words_[last + 2];
  words_.insert(words_.end(), {x, y, colour});
  ++count_;
}

// Doubles the last vertex now and the next one when it is pushed. A strip A B C, jump, D E F is
// stored as A B C C D D E F; each triangle between ABC and DEF then has two equal corners and
// covers no area. A list needs no such bridge, so the call does nothing there.
void TStrokeVertexArray::Jump() {
  if (mode_ != kTriangleStrip) return;
  RepeatLast();
  jumpPending_ = true;
}

void TStrokeVertexArray::Append(const TStrokeVertexArray& other) {
  // Copied first: the other array may be this one.
  const std::vector<uint32_t> source = other.words_;
  const int32_t count = other.count_;
  if (mode_ == other.mode_) {
    words_.insert(words_.end(), source.begin(), source.end());
    count_ += count;
    return;
  }
  // Only a strip can be turned into a list; a list appended to a strip is dropped silently, as is
  // a strip too short to hold a triangle.
  if (mode_ != kTriangleList || other.mode_ != kTriangleStrip || count <= 2) return;
  // A strip of n vertices holds n - 2 triangles of 9 words each: 4 vertices become 2 triangles, or
  // 18 words. Corners are taken in strip order, so the winding alternates from one triangle to the
  // next.
  words_.reserve(words_.size() + static_cast<size_t>(count - 2) * 9);
  for (int32_t i = 2; i < count; ++i) {
    for (int32_t v = i - 2; v <= i; ++v) {
      const auto at = source.begin() + 3 * v;
      words_.insert(words_.end(), at, at + 3);
    }
    count_ += 3;
  }
}

void TStrokeVertexArray::Clear() {
  count_ = 0;
  words_.clear();
}

void TStrokeVertexArray::Swap(TStrokeVertexArray& other) {
  std::swap(count_, other.count_);
  std::swap(mode_, other.mode_);
  // A pending jump belongs to the end of its own words, so it has to travel with them.
  std::swap(jumpPending_, other.jumpPending_);
  if (this != &other) words_.swap(other.words_);
}

TStrokePoint TStrokeVertexArray::GetPoint(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  return {BitsFloat(words_[3 * size_t(i)]), BitsFloat(words_[3 * size_t(i) + 1])};
}

TStrokePoint TStrokeVertexArray::GetPointFromEnd(int32_t i) const {
  // Index -1 is the last vertex. With 5 vertices, -1 gives 4, -9 is held to 0 and 0 is held to 4.
  // In an empty array the upper bound is -1, which GetPoint answers with a default point. The sum
  // is done in 64 bits so that it cannot overflow.
  const int64_t index = std::min<int64_t>(std::max<int64_t>(int64_t(count_) + i, 0), int64_t(count_) - 1);
  return GetPoint(static_cast<int32_t>(index));
}

TStrokeColour TStrokeVertexArray::GetColour(int32_t i) const {
  if (i < 0 || i >= count_) return {};
  return UnpackColour(words_[3 * size_t(i) + 2]);
}

void TStrokeVertexArray::CopyVertex(int32_t destination, int32_t source) {
  if (destination < 0 || destination >= count_ || source < 0 || source >= count_) return;
  std::copy_n(words_.begin() + 3 * source, 3, words_.begin() + 3 * destination);
}

void TStrokeVertexArray::SetVertex(int32_t i, double x, double y, const TStrokeColour& colour) {
  if (i < 0 || i >= count_) return;
  words_[3 * size_t(i)] = FloatBits(static_cast<float>(x));
  words_[3 * size_t(i) + 1] = FloatBits(static_cast<float>(y));
  words_[3 * size_t(i) + 2] = PackColour(colour, false);
}

// Removes from a triangle list whatever lies on C's side of the line a-b, in place. Existing
// triangles keep their indices; extra ones go to the end.
void TStrokeVertexArray::CutByLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c) {
  // Only the triangles present now: those pushed below lie away from C.
  const int32_t triangles = count_ / 3;
  for (int32_t t = 0; t < triangles; ++t) {
    TStrokeCut cut;
    ReadTriangle(*this, t, cut.points[0], cut.colours[0]);
    const int32_t k = SplitTriangleByLine(a, b, c, nullptr, nullptr, cut);
    // The part to keep is side 0: a triangle when two corners were on C's side, a quad when one
    // was. The first three corners overwrite the old triangle, and the quad's other half is
    // appended. With k = 0 the triangle stays untouched.
    if (k == 1 || k == 2) {
      for (int32_t v = 0; v < 3; ++v) {
        SetVertex(3 * t + v, cut.points[0][v].x, cut.points[0][v].y, cut.colours[0][v]);
      }
      if (k == 1) {
        PushTriangle(cut.points[0][1], cut.points[0][2], cut.points[0][3], cut.colours[0][1], cut.colours[0][2],
                     cut.colours[0][3], false, false, false);
      }
    } else if (k == 3) {
      // A triangle wholly on C's side is collapsed to a single point instead of being erased, so
      // the triangles after it do not shift under the loop.
      CopyVertex(3 * t + 1, 3 * t);
      CopyVertex(3 * t + 2, 3 * t);
    }
  }
}

// Field 1 is y and field 2 the packed colour; every other value yields x.
uint32_t* VertexField(uint32_t* vertex, int32_t field) { return field == 1 || field == 2 ? vertex + field : vertex; }

// Returns 1 when the crossing lies within both segments, 3 when it is outside the first, 4 outside
// the second, 5 outside both, 2 for coincident lines and 0 for parallel ones. For (0, 0)-(2, 0)
// and (3, -1)-(3, 1), den = 4, na = 6 and nb = 2, so a = 1.5, b = 0.5, the point is (3, 0) and the
// result 3.
int32_t IntersectLines(const TStrokePoint& p1, const TStrokePoint& p2, const TStrokePoint& p3, const TStrokePoint& p4,
                       TStrokePoint& out, double* ua, double* ub) {
  const double den = (p4.y - p3.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p2.y - p1.y);
  const double na = (p4.x - p3.x) * (p1.y - p3.y) - (p4.y - p3.y) * (p1.x - p3.x);
  const double nb = (p2.x - p1.x) * (p1.y - p3.y) - (p2.y - p1.y) * (p1.x - p3.x);
  // Both parallel cases return without writing ua and ub, so callers that read them must set them
  // beforehand.
  if (NearZero(den)) {
    if (NearZero(na) && NearZero(nb)) {
      out = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
      return 2;
    }
    out = {0, 0};
    return 0;
  }
  const double a = na / den, b = nb / den;
  if (ua) *ua = a;
  if (ub) *ub = b;
  out = {p1.x + a * (p2.x - p1.x), p1.y + a * (p2.y - p1.y)};
  const bool outA = a < 0 || a > 1, outB = b < 0 || b > 1;
  if (outA && outB) return 5;
  if (outA) return 3;
  if (outB) return 4;
  return 1;
}

// Side 1 of the result is the part on C's side, side 0 the rest, and the return value counts the
// corners on C's side. Cutting (0, 0), (4, 0), (0, 4) at x = 1 with C at the origin returns 2:
// side 0 is the triangle (4, 0), (1, 3), (1, 0), side 1 the quad (0, 4), (0, 0), (1, 3), (1, 0).
int32_t SplitTriangleByLine(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c,
                            const TStrokeColour* colourA, const TStrokeColour* colourB, TStrokeCut& cut) {
  // Side 0 is both the input and an output, so the corners and colours are copied before anything
  // is written.
  const TStrokePoint tri[3] = {cut.points[0][0], cut.points[0][1], cut.points[0][2]};
  const TStrokeColour col[3] = {cut.colours[0][0], cut.colours[0][1], cut.colours[0][2]};
  const bool reference = Side(a, b, c);
  bool onC[3];
  int32_t k = 0;
  for (int32_t i = 0; i < 3; ++i) {
    onC[i] = Side(a, b, tri[i]) == reference;
    if (onC[i]) ++k;
  }
  if (k == 0) {
    cut.corners[0] = 3;
    cut.corners[1] = 0;
    return 0;
  }
  if (k == 3) {
    std::copy_n(tri, 3, cut.points[1]);
    std::copy_n(col, 3, cut.colours[1]);
    cut.corners[0] = 0;
    cut.corners[1] = 3;
    return 3;
  }
  // The lone corner: the one on C's side when k is 1, the other side's when 2.
  int32_t lone = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (onC[i] == (k == 1)) lone = i;
  }
  const int32_t m = (lone + 1) % 3, n = (lone + 2) % 3;
  const TStrokePoint& pl = tri[lone];
  auto cutPoint = [&](int32_t other, TStrokePoint& at, TStrokeColour& colour) {
    // Left at 0 should the edge and the line be parallel to rounding.
    double along = 0, edge = 0;
    IntersectLines(a, b, pl, tri[other], at, &along, &edge);
    // The line's own colours apply only between a and b; beyond them, or without both colours, the
    // cut takes the colour of the triangle's edge.
    if (colourA && colourB && along >= 0 && along <= 1) {
      colour = LerpColour(*colourA, *colourB, static_cast<float>(along));
    } else {
      // `edge` runs from the lone corner; the colour runs from the other end.
      colour = LerpColour(col[other], col[lone], static_cast<float>(std::clamp(1.0 - edge, 0.0, 1.0)));
    }
  };
  TStrokePoint i1, i2;
  TStrokeColour c1, c2;
  cutPoint(m, i1, c1);
  cutPoint(n, i2, c2);
  // One corner on C's side leaves the quad on side 0; two put it on side 1.
  const int32_t quad = k == 1 ? 0 : 1, triangle = 1 - quad;
  // Strip order: i1 lies on the edge to m and i2 on the edge to n, so the triangles (m, n, i1) and
  // (n, i1, i2) fill the quad without overlap.
  const TStrokePoint quadPoints[4] = {tri[m], tri[n], i1, i2};
  const TStrokeColour quadColours[4] = {col[m], col[n], c1, c2};
  const TStrokePoint triPoints[3] = {pl, i1, i2};
  const TStrokeColour triColours[3] = {col[lone], c1, c2};
  std::copy_n(quadPoints, 4, cut.points[quad]);
  std::copy_n(quadColours, 4, cut.colours[quad]);
  std::copy_n(triPoints, 3, cut.points[triangle]);
  std::copy_n(triColours, 3, cut.colours[triangle]);
  cut.corners[quad] = 4;
  cut.corners[triangle] = 3;
  return k;
}

// Keeps the parts that lie away from C for at least one line and drops what is on C's side of all
// of them. The destination must not be the source, since the loop rereads the source's count while
// triangles are being pushed.
void ClipTrianglesByLines(const TStrokeVertexArray& source, TStrokeVertexArray& destination, const TStrokePoint* from,
                          const TStrokePoint* to, const TStrokePoint* reference, const TStrokeColour* fromColours,
                          const TStrokeColour* toColours, int32_t lineCount) {
  // At most ten lines are used, and further ones are ignored. With no lines nothing is written.
  const int32_t lines = std::clamp(lineCount, 0, 10);
  if (lines > 0 && (!from || !to || !reference)) return;
  const bool coloured = fromColours && toColours;
  struct TPiece {
    TStrokePoint p[3];
    TStrokeColour c[3];
  };
  // Every quad cut adds a piece, so the list grows as it needs.
  std::vector<TPiece> pieces, next;
  for (int32_t t = 0; t < source.GetCount() / 3; ++t) {
    pieces.assign(1, TPiece());
    ReadTriangle(source, t, pieces[0].p, pieces[0].c);
    for (int32_t j = 0; j < lines && !pieces.empty(); ++j) {
      next.clear();
      for (const TPiece& piece : pieces) {
        TStrokeCut cut;
        std::copy_n(piece.p, 3, cut.points[0]);
        std::copy_n(piece.c, 3, cut.colours[0]);
        SplitTriangleByLine(from[j], to[j], reference[j], coloured ? &fromColours[j] : nullptr,
                            coloured ? &toColours[j] : nullptr, cut);
        // The part beyond this line is final and goes out at once; only the part on the reference
        // side meets the next line, so no area is emitted twice.
        PushPiece(destination, cut.points[0], cut.colours[0], cut.corners[0]);
        const TStrokePoint* p = cut.points[1];
        const TStrokeColour* c = cut.colours[1];
        if (cut.corners[1] >= 3) next.push_back({{p[0], p[1], p[2]}, {c[0], c[1], c[2]}});
        if (cut.corners[1] == 4) next.push_back({{p[1], p[2], p[3]}, {c[1], c[2], c[3]}});
      }
      pieces.swap(next);
    }
  }
}

TStrokeColour LerpColour(const TStrokeColour& a, const TStrokeColour& b, float f) {
  const float t = std::clamp(f, 0.0f, 1.0f);
  return {a.r * (1 - t) + b.r * t, a.g * (1 - t) + b.g * t, a.b * (1 - t) + b.b * t, a.a * (1 - t) + b.a * t};
}

// In each 60 degree sector one channel holds the peak v, one the floor p, and the third slides
// between them, by q when falling and by t when rising.
void HsvSectorToRgb(int sector, float v, float p, float q, float t, float& r, float& g, float& b) {
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
}

void HsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // From degrees to sectors. Hue 90 with s = v = 1 becomes 1.5: sector 1, f = 0.5, p = 0, q = 0.5,
  // which gives (0.5, 1, 0).
  h /= 60;
  const float i = std::floor(h);
  const float f = h - i;
  const float p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
  const int sector = std::isfinite(i) && i >= 0 && i <= 5 ? static_cast<int>(i) : 5;
  HsvSectorToRgb(sector, v, p, q, t, r, g, b);
}

void RgbToHsv(float r, float g, float b, float& h, float& s, float& v) {
  v = Max3(r, g, b);
  if (v == 0) {
    s = 0;
    // Black has no hue, marked by -1, and its zero saturation also avoids dividing by v. HsvToRgb
    // ignores the hue when s is 0, so black survives the way back.
    h = -1;
    return;
  }
  const float delta = v - Min3(r, g, b);
  s = delta / v;
  if (delta == 0) {
    // A grey has no hue of its own.
    h = 0;
    return;
  }
  if (r == v) {
    h = (g - b) / delta;
  } else if (g == v) {
    h = (b - r) / delta + 2;
  } else {
    h = (r - g) / delta + 4;
  }
  h *= 60;
  // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.5, then -30, then 330.
  if (h < 0) h += 360;
}

float Max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }
float Min3(float a, float b, float c) { return std::min(a, std::min(b, c)); }

uint32_t PackRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

bool InUnitRange(float v) { return v >= 0 && v <= 1; }

double DistanceSquared(const TStrokePoint& a, const TStrokePoint& b) {
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// Gives a at x = 0 and b at x = d, without clamping; d must not be 0. For a = 2, b = 6, x = 1, d =
// 4 the result is (3 * 2 + 1 * 6) / 4 = 3.
double LerpByRatio(double a, double b, double x, double d) { return ((d - x) * a + x * b) / d; }

namespace {
float ToGamma(float c, bool srgb) {
  // The plain curve needs channels that are not negative, as pow of a negative base with a
  // fractional exponent is NaN. Linear 0.5 gives about 0.73 here and about 0.735 on the sRGB
  // curve.
  if (!srgb) return static_cast<float>(std::pow(c, 0.45454545454545453));
  return c <= 0.0031308f ? 12.92f * c : static_cast<float>(1.055 * std::pow(c, 1 / 2.4) - 0.055);
}
float ToLinear(float c, bool srgb) {
  if (!srgb) return static_cast<float>(std::pow(c, 2.2));
  return c <= 0.04045f ? c / 12.92f : static_cast<float>(std::pow((c + 0.055) / 1.055, 2.4));
}
}  // namespace

// Alpha is left as it is; only the three colour channels go through the curve. GammaToLinear must
// get the same srgb flag to undo it.
void LinearToGamma(TStrokeColour& colour, bool srgb) {
  colour.r = ToGamma(colour.r, srgb);
  colour.g = ToGamma(colour.g, srgb);
  colour.b = ToGamma(colour.b, srgb);
}

void GammaToLinear(TStrokeColour& colour, bool srgb) {
  colour.r = ToLinear(colour.r, srgb);
  colour.g = ToLinear(colour.g, srgb);
  colour.b = ToLinear(colour.b, srgb);
}
