#include "Core/XJobShared/XBase/XMatrix.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"

#include <type_traits>

#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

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
/// InvertByCofactors four doubles at a time: every minor, product, sum and the final scaling is the
/// same operation on the same operands in the same order, so each element comes out with the same
/// bits. A term written with a negated factor, (-a) * x + b * y, is formed as (-a) * x - (-b) * y:
/// negation is exact and subtracting a negated value is adding it, signed zeros included.
XJOB_TARGET_AVX2 void InvertByCofactorsAvx2(XMatrix44& Out, const XMatrix44& In)
{
    const __m256d R0 = _mm256_cvtps_pd(_mm_loadu_ps(In.M[0])); // m0 m1 m2 m3
    const __m256d R1 = _mm256_cvtps_pd(_mm_loadu_ps(In.M[1])); // m4 m5 m6 m7
    const __m256d R2 = _mm256_cvtps_pd(_mm_loadu_ps(In.M[2])); // m8 m9 m10 m11
    const __m256d R3 = _mm256_cvtps_pd(_mm_loadu_ps(In.M[3])); // m12 m13 m14 m15
    const auto Pick = [](__m256d V, auto Lanes)
                          XJOB_TARGET_AVX2 { return _mm256_permute4x64_pd(V, decltype(Lanes)::value); };
    using I0012 = std::integral_constant<int, _MM_SHUFFLE(1, 0, 0, 0)>;
    using I1232 = std::integral_constant<int, _MM_SHUFFLE(2, 3, 2, 1)>;
    using I1212 = std::integral_constant<int, _MM_SHUFFLE(2, 1, 2, 1)>;
    using I3333 = std::integral_constant<int, _MM_SHUFFLE(3, 3, 3, 3)>;

    // (s0, s1, s2, s3) = (m0, m0, m0, m1) (m5, m6, m7, m6) - (m4, m4, m4, m5) (m1, m2, m3, m2), and the
    // same of rows 2 and 3 for (c0, c1, c2, c3).
    const __m256d S0123 = _mm256_sub_pd(_mm256_mul_pd(Pick(R0, I0012{}), Pick(R1, I1232{})),
                                        _mm256_mul_pd(Pick(R1, I0012{}), Pick(R0, I1232{})));
    const __m256d C0123 = _mm256_sub_pd(_mm256_mul_pd(Pick(R2, I0012{}), Pick(R3, I1232{})),
                                        _mm256_mul_pd(Pick(R3, I0012{}), Pick(R2, I1232{})));
    // (s4, s5, c4, c5) = (m1, m2, m9, m10) (m7, m7, m15, m15) - (m5, m6, m13, m14) (m3, m3, m11, m11).
    const __m256d S45C45 = _mm256_sub_pd(_mm256_mul_pd(_mm256_blend_pd(Pick(R0, I1212{}), Pick(R2, I1212{}), 0b1100),
                                                       _mm256_blend_pd(Pick(R1, I3333{}), Pick(R3, I3333{}), 0b1100)),
                                         _mm256_mul_pd(_mm256_blend_pd(Pick(R1, I1212{}), Pick(R3, I1212{}), 0b1100),
                                                       _mm256_blend_pd(Pick(R0, I3333{}), Pick(R2, I3333{}), 0b1100)));

    // K(i) = (ci, ci, si, si).
    const __m256d CS01 = _mm256_permute2f128_pd(C0123, S0123, 0x20);   // c0 c1 s0 s1
    const __m256d CS23 = _mm256_permute2f128_pd(C0123, S0123, 0x31);   // c2 c3 s2 s3
    const __m256d CS45 = _mm256_permute2f128_pd(S45C45, S45C45, 0x01); // c4 c5 s4 s5
    const __m256d K0 = _mm256_unpacklo_pd(CS01, CS01);
    const __m256d K1 = _mm256_unpackhi_pd(CS01, CS01);
    const __m256d K2 = _mm256_unpacklo_pd(CS23, CS23);
    const __m256d K3 = _mm256_unpackhi_pd(CS23, CS23);
    const __m256d K4 = _mm256_unpacklo_pd(CS45, CS45);
    const __m256d K5 = _mm256_unpackhi_pd(CS45, CS45);

    // Determinant = s0 c5 - s1 c4 + s2 c3 + s3 c2 - s4 c1 + s5 c0, summed from the left.
    const __m256d C5432 = _mm256_blend_pd(Pick(S45C45, std::integral_constant<int, _MM_SHUFFLE(0, 0, 2, 3)>{}),
                                          Pick(C0123, std::integral_constant<int, _MM_SHUFFLE(2, 3, 0, 0)>{}), 0b1100);
    const __m256d P = _mm256_mul_pd(S0123, C5432); // s0 c5, s1 c4, s2 c3, s3 c2
    const __m128d Q = _mm_mul_pd(_mm256_castpd256_pd128(S45C45),
                                 _mm_shuffle_pd(_mm256_castpd256_pd128(C0123), _mm256_castpd256_pd128(C0123), 1));
    const __m128d PLow = _mm256_castpd256_pd128(P);
    const __m128d PHigh = _mm256_extractf128_pd(P, 1);
    double Determinant = _mm_cvtsd_f64(PLow) - _mm_cvtsd_f64(_mm_unpackhi_pd(PLow, PLow));
    Determinant = Determinant + _mm_cvtsd_f64(PHigh);
    Determinant = Determinant + _mm_cvtsd_f64(_mm_unpackhi_pd(PHigh, PHigh));
    Determinant = Determinant - _mm_cvtsd_f64(Q);
    Determinant = Determinant + _mm_cvtsd_f64(_mm_unpackhi_pd(Q, Q));
    const __m256d InvDet = _mm256_set1_pd(1.0 / Determinant);

    // V(k) = (m(4 + k), mk, m(12 + k), m(8 + k)): column k of rows 1, 0, 3, 2.
    const __m256d T10 = _mm256_unpacklo_pd(R1, R0);  // m4 m0 m6 m2
    const __m256d T10h = _mm256_unpackhi_pd(R1, R0); // m5 m1 m7 m3
    const __m256d T32 = _mm256_unpacklo_pd(R3, R2);  // m12 m8 m14 m10
    const __m256d T32h = _mm256_unpackhi_pd(R3, R2); // m13 m9 m15 m11
    const __m256d V0 = _mm256_permute2f128_pd(T10, T32, 0x20);
    const __m256d V1 = _mm256_permute2f128_pd(T10h, T32h, 0x20);
    const __m256d V2 = _mm256_permute2f128_pd(T10, T32, 0x31);
    const __m256d V3 = _mm256_permute2f128_pd(T10h, T32h, 0x31);
    // Signs (+, -, +, -) and (-, +, -, +): a flip of the sign bit, as negation is.
    const __m256d PlusMinus = _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d MinusPlus = _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0);
    const auto Row = [&](__m256d A, __m256d X, __m256d B, __m256d Y, __m256d C, __m256d Z, float* To) XJOB_TARGET_AVX2 {
        const __m256d Sum = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(A, X), _mm256_mul_pd(B, Y)), _mm256_mul_pd(C, Z));
        _mm_storeu_ps(To, _mm256_cvtpd_ps(_mm256_mul_pd(Sum, InvDet)));
    };
    const __m256d V0Minus = _mm256_xor_pd(V0, MinusPlus);
    const __m256d V3Plus = _mm256_xor_pd(V3, PlusMinus);
    Row(_mm256_xor_pd(V1, PlusMinus), K5, _mm256_xor_pd(V2, PlusMinus), K4, V3Plus, K3, Out.M[0]);
    Row(V0Minus, K5, _mm256_xor_pd(V2, MinusPlus), K2, _mm256_xor_pd(V3, MinusPlus), K1, Out.M[1]);
    Row(_mm256_xor_pd(V0, PlusMinus), K4, _mm256_xor_pd(V1, PlusMinus), K2, V3Plus, K0, Out.M[2]);
    Row(V0Minus, K3, _mm256_xor_pd(V1, MinusPlus), K1, _mm256_xor_pd(V2, MinusPlus), K0, Out.M[3]);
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
