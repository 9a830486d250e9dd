#pragma once
// 4 x 4 single-precision matrices, stored row by row; vectors are rows multiplied from the left, so
// row 3 is the translation. Every product and sum is formed in a fixed order for bit-identical results.

#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XBase/XVector.h"

#if XJOB_HAS_SSE2
#    include <emmintrin.h>
#else
#    include <cmath>
#endif
#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

/// Fixed 64 bytes: element (row r, column c) at byte 16 r + 4 c.
struct XMatrix44
{
    float M[4][4];
};
static_assert(sizeof(XMatrix44) == 64);

/// Output component c = ((X M(0,c) + Y M(1,c)) + Z M(2,c)) + W M(3,c), in this order, in f32.
inline XVector4 TransformVector4(const XVector4& V, const XMatrix44& Matrix)
{
    XVector4 Out;
    float* Lanes[4] = {&Out.X, &Out.Y, &Out.Z, &Out.W};
    for (int c = 0; c < 4; ++c)
    {
        *Lanes[c] = ((V.X * Matrix.M[0][c] + V.Y * Matrix.M[1][c]) + V.Z * Matrix.M[2][c]) + V.W * Matrix.M[3][c];
    }
    return Out;
}

/// A point: W = 1, the output's W is dropped without division.
inline XVector3 TransformPosition(const XVector3& V, const XMatrix44& Matrix)
{
    const XVector4 Out = TransformVector4(XVector4{V.X, V.Y, V.Z, 1.0f}, Matrix);
    return XVector3{Out.X, Out.Y, Out.Z};
}

/// A direction: W = 0; the fourth-row products are still formed and added.
inline XVector3 TransformDirection(const XVector3& V, const XMatrix44& Matrix)
{
    const XVector4 Out = TransformVector4(XVector4{V.X, V.Y, V.Z, 0.0f}, Matrix);
    return XVector3{Out.X, Out.Y, Out.Z};
}

/// The full inverse of In (no affine shortcut), written to Out. Cofactors and determinant are formed
/// in double and rounded once, so translations, axis permutations and quarter turns invert exactly.
/// A singular matrix is not detected: its "inverse" holds infinities or NaNs.
void InvertMatrix(XMatrix44& Out, const XMatrix44& In);

/// True when Matrix is a pure translation by a finite vector: rows 0 to 2 those of the identity, column
/// 3 (0, 0, 0, 1), row 3 finite. Inline: the manager asks it for every octree of a check.
inline bool IsFiniteTranslation(const XMatrix44& Matrix)
{
#if XJOB_HAS_SSE2
    // Rows 0 to 2 equal to the identity's (+0 and -0 alike, a NaN never), row 3's W equal to 1, and
    // its X, Y, Z finite: x - x is 0 exactly for a finite x and a NaN otherwise. Row 3 less its X, Y, Z
    // holds both tests at once: x - x in lanes 0 to 2, W - 0 = W in lane 3, against (0, 0, 0, 1).
    const __m128 Row3 = _mm_loadu_ps(Matrix.M[3]);
    const __m128 Row3XYZ = _mm_and_ps(Row3, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    const __m128 Rows =
        _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(Matrix.M[0]), _mm_setr_ps(1.f, 0.f, 0.f, 0.f)),
                              _mm_cmpeq_ps(_mm_loadu_ps(Matrix.M[1]), _mm_setr_ps(0.f, 1.f, 0.f, 0.f))),
                   _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(Matrix.M[2]), _mm_setr_ps(0.f, 0.f, 1.f, 0.f)),
                              _mm_cmpeq_ps(_mm_sub_ps(Row3, Row3XYZ), _mm_setr_ps(0.f, 0.f, 0.f, 1.f))));
    return _mm_movemask_ps(Rows) == 15;
#else
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (Matrix.M[r][c] != (r == c ? 1.f : 0.f))
            {
                return false;
            }
        }
    }
    return Matrix.M[3][3] == 1.f && std::isfinite(Matrix.M[3][0]) && std::isfinite(Matrix.M[3][1]) &&
           std::isfinite(Matrix.M[3][2]);
#endif
}

#if XJOB_AVX2_DISPATCH
/// IsFiniteTranslation for the AVX2 loops: the same tests, two rows per comparison. Equal is tested
/// as "no lane differs" (a NaN differs), so one vtestps decides.
XJOB_TARGET_AVX2 inline bool IsFiniteTranslationAvx2(const XMatrix44& Matrix)
{
    // Rows 2 and 3 less row 3's X, Y, Z: row 2 as it is (x - 0 keeps every x), x - x in row 3.
    const __m256 Rows23 = _mm256_loadu_ps(Matrix.M[2]);
    const __m256 Row3XYZ = _mm256_and_ps(Rows23, _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, 0)));
    const __m256 Differ =
        _mm256_or_ps(_mm256_cmp_ps(_mm256_loadu_ps(Matrix.M[0]), _mm256_setr_ps(1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f),
                                   _CMP_NEQ_UQ),
                     _mm256_cmp_ps(_mm256_sub_ps(Rows23, Row3XYZ),
                                   _mm256_setr_ps(0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f), _CMP_NEQ_UQ));
    return _mm256_testz_ps(Differ, Differ) != 0;
}
#endif

/// The inverse of a matrix for which IsFiniteTranslation holds, without an inversion: rows 0 to 2 of
/// the identity and row 3 (-X, -Y, -Z, 1). Every element equals InvertMatrix's value; only the sign of
/// some zero elements may differ, which changes no product or sum of a transform but the sign of a zero.
XMatrix44 TranslationInverse(const XMatrix44& Matrix);
