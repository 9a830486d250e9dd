#pragma once
// Points between section spaces with the job's own arithmetic: a row vector times a matrix, summed in a
// fixed order in single precision, and the full 4 x 4 inverse from cofactors in double, rounded once.
// The explanation must land on the same bits as the job, so nothing here may be reordered.

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XVector.h"

namespace xexplain
{
/// ((X m0c + Y m1c) + Z m2c) + W m3c for c = 0, 1, 2, in f32; the fourth output is dropped.
XVector3 MultiplyRow(const XVector3& V, float W, const XMatrix44& M);

/// A point (W = 1).
inline XVector3 MovePoint(const XVector3& V, const XMatrix44& M)
{
    return MultiplyRow(V, 1.f, M);
}

/// A direction (W = 0; the fourth row's products are still added).
inline XVector3 MoveDirection(const XVector3& V, const XMatrix44& M)
{
    return MultiplyRow(V, 0.f, M);
}

/// The full inverse: the adjugate from the 2 x 2 minors of rows 0-1 and rows 2-3, in double, divided by
/// the determinant and rounded to f32. A singular matrix gives infinities or NaNs, as the job's does.
XMatrix44 FullInverse(const XMatrix44& In);
} // namespace xexplain
