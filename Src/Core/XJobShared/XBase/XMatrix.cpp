#include "Core/XJobShared/XBase/XMatrix.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"

namespace
{
XJOB_FORCE_INLINE void InvertByCofactors(XMatrix44& Out, const XMatrix44& In)
{
    double m[16];
    for (int i = 0; i < 16; ++i)
    {
        m[i] = static_cast<double>(In.M[i / 4][i % 4]);
    }

    // Adjugate by cofactor expansion over 2 x 2 minors of the upper and lower row pairs.
    const double s0 = m[0] * m[5] - m[4] * m[1];
    const double s1 = m[0] * m[6] - m[4] * m[2];
    const double s2 = m[0] * m[7] - m[4] * m[3];
    const double s3 = m[1] * m[6] - m[5] * m[2];
    const double s4 = m[1] * m[7] - m[5] * m[3];
    const double s5 = m[2] * m[7] - m[6] * m[3];

    const double c5 = m[10] * m[15] - m[14] * m[11];
    const double c4 = m[9] * m[15] - m[13] * m[11];
    const double c3 = m[9] * m[14] - m[13] * m[10];
    const double c2 = m[8] * m[15] - m[12] * m[11];
    const double c1 = m[8] * m[14] - m[12] * m[10];
    const double c0 = m[8] * m[13] - m[12] * m[9];

    const double Determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const double InvDet = 1.0 / Determinant;

    double r[16];
    r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3);
    r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3);
    r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3);
    r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3);

    r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1);
    r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1);
    r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1);
    r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1);

    r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0);
    r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0);
    r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0);
    r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0);

    r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0);
    r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0);
    r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0);
    r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0);

    for (int i = 0; i < 16; ++i)
    {
        Out.M[i / 4][i % 4] = static_cast<float>(r[i] * InvDet);
    }
}

#if XJOB_AVX2_DISPATCH
/// The same operations in the three-operand encoding (no fused multiply-add): the same results.
XJOB_TARGET_AVX2 void InvertByCofactorsAvx2(XMatrix44& Out, const XMatrix44& In)
{
    InvertByCofactors(Out, In);
}
#endif
} // namespace

void InvertMatrix(XMatrix44& Out, const XMatrix44& In)
{
#if XJOB_AVX2_DISPATCH
    if (XJob::bUseAvx2Loops)
    {
        InvertByCofactorsAvx2(Out, In);
        return;
    }
#endif
    InvertByCofactors(Out, In);
}

XMatrix44 TranslationInverse(const XMatrix44& Matrix)
{
    // InvertMatrix of such a matrix: the determinant and every diagonal cofactor are exactly 1, every
    // off-diagonal element of rows 0 to 2 sums products with a zero factor, and element (3, c) is the
    // single term -t_c; a float's negation and its widening to double and back are exact.
    return XMatrix44{{{1.f, 0.f, 0.f, 0.f},
                      {0.f, 1.f, 0.f, 0.f},
                      {0.f, 0.f, 1.f, 0.f},
                      {-Matrix.M[3][0], -Matrix.M[3][1], -Matrix.M[3][2], 1.f}}};
}
