#pragma once
// Matrix steps of the model's view set-up and the one float-to-int rule that
// the projections use.
#include <cstdint>

#include "render/vector_math.h"

// matrix x the rotation by `angle` radians about the normalised axis; a zero
// axis leaves the matrix as it is.
TMatrix4 RotateMatrix(const TMatrix4& matrix, float angle, const TVector3& axis);
// matrix x the scaling by (x, y, z).
TMatrix4 ScaleMatrix(const TMatrix4& matrix, float x, float y, float z);
// matrix x the translation by (x, y, z).
TMatrix4 TranslateMatrix(const TMatrix4& matrix, float x, float y, float z);
// a x b in the usual reading: b acts first.
TMatrix4 MatrixProduct(const TMatrix4& a, const TMatrix4& b);

// Truncates towards zero; values beyond int32 give its limits and NaN gives 0
// (a plain conversion is undefined there).
int32_t SaturateToInt(double value);
