/*
 * Builds each transform as a matrix of its own and multiplies it onto the right of the given one,
 * so the step added last acts first on a point. The builders set only the elements that differ
 * from the identity and rely on a default TMatrix4 for the rest.
 */
#include "effects/models/model_math.h"

#include <cmath>
#include <limits>

TMatrix4 MatrixProduct(const TMatrix4& a, const TMatrix4& b) { return Multiply(b, a); }

TMatrix4 RotateMatrix(const TMatrix4& matrix, float angle, const TVector3& axis) {
  const float length = axis.Length();
  // Written as a negation so that a NaN length also returns the matrix unchanged.
  if (!(length > 0)) return matrix;
  const TVector3 a = axis / length;
  const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  TMatrix4 r;
  // Column-major: element (row, column) at column * 4 + row.
  r[0] = t * a.x * a.x + c;
  r[1] = t * a.x * a.y + s * a.z;
  r[2] = t * a.x * a.z - s * a.y;
  r[4] = t * a.x * a.y - s * a.z;
  r[5] = t * a.y * a.y + c;
  r[6] = t * a.y * a.z + s * a.x;
  r[8] = t * a.x * a.z + s * a.y;
  r[9] = t * a.y * a.z - s * a.x;
  r[10] = t * a.z * a.z + c;
  return MatrixProduct(matrix, r);
}

TMatrix4 ScaleMatrix(const TMatrix4& matrix, float x, float y, float z) {
  TMatrix4 s;
  s[0] = x;
  s[5] = y;
  s[10] = z;
  return MatrixProduct(matrix, s);
}

TMatrix4 TranslateMatrix(const TMatrix4& matrix, float x, float y, float z) {
  TMatrix4 t;
  t[12] = x;
  t[13] = y;
  t[14] = z;
  return MatrixProduct(matrix, t);
}

int32_t SaturateToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, so it is handled first.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
