/*
 * Implements the two transforms declared beside it: a row vector with a chosen W times a 4 x 4
 * matrix, each output column summed left to right in float, and a 4 x 4 inverse built from 2 x 2
 * minors in double and rounded to float once at the end. The two functions share no state.
 */
#include "SectionSpace.h"

namespace xexplain
{
XVector3 MultiplyRow(const XVector3& V, float W, const XMatrix44& M)
{
    float Out[3];
    for (int c = 0; c < 3; ++c)
    {
        const float X = V.X * M.M[0][c];
        const float Y = V.Y * M.M[1][c];
        const float Z = V.Z * M.M[2][c];
        // With W = 0 the fourth row's product is still added, so an infinite or NaN entry in that
        // row turns the result into NaN, since 0 times infinity is NaN.
        const float T = W * M.M[3][c];
        // Float addition is not associative, so the brackets fix the result's bits: with X = 1e8,
        // Y = -1e8, Z = 1 and T = 0 this order gives 1, while X + (Y + Z) gives 0.
        Out[c] = ((X + Y) + Z) + T;
    }
    return XVector3{Out[0], Out[1], Out[2]};
}

XMatrix44 FullInverse(const XMatrix44& In)
{
    // a[r][c] in double; minors of the upper row pair (u) and of the lower row pair (l), by columns.
    double a[4][4];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = static_cast<double>(In.M[r][c]);
        }
    }
    // u_ij is the 2 x 2 minor of rows 0-1 on columns i and j; l_ij below is the same for rows 2-3.
    const double u01 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double u02 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double u03 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double u12 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double u13 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double u23 = a[0][2] * a[1][3] - a[1][2] * a[0][3];

    const double l23 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double l13 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double l12 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double l03 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double l02 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double l01 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    // Expansion by complementary minors: each upper-pair minor times the lower-pair minor on the
    // other two columns, with alternating signs.
    const double Determinant = u01 * l23 - u02 * l13 + u03 * l12 + u12 * l03 - u13 * l02 + u23 * l01;
    const double Reciprocal = 1.0 / Determinant;

    // Adjugate[r][c] holds the cofactor of element (c, r), the transpose, so scaling it by the
    // reciprocal gives the inverse.
    const double Adjugate[4][4] = {
        {(a[1][1] * l23 - a[1][2] * l13 + a[1][3] * l12), (-a[0][1] * l23 + a[0][2] * l13 - a[0][3] * l12),
         (a[3][1] * u23 - a[3][2] * u13 + a[3][3] * u12), (-a[2][1] * u23 + a[2][2] * u13 - a[2][3] * u12)},
        {(-a[1][0] * l23 + a[1][2] * l03 - a[1][3] * l02), (a[0][0] * l23 - a[0][2] * l03 + a[0][3] * l02),
         (-a[3][0] * u23 + a[3][2] * u03 - a[3][3] * u02), (a[2][0] * u23 - a[2][2] * u03 + a[2][3] * u02)},
        {(a[1][0] * l13 - a[1][1] * l03 + a[1][3] * l01), (-a[0][0] * l13 + a[0][1] * l03 - a[0][3] * l01),
         (a[3][0] * u13 - a[3][1] * u03 + a[3][3] * u01), (-a[2][0] * u13 + a[2][1] * u03 - a[2][3] * u01)},
        {(-a[1][0] * l12 + a[1][1] * l02 - a[1][2] * l01), (a[0][0] * l12 - a[0][1] * l02 + a[0][2] * l01),
         (-a[3][0] * u12 + a[3][1] * u02 - a[3][2] * u01), (a[2][0] * u12 - a[2][1] * u02 + a[2][2] * u01)},
    };
    XMatrix44 Out{};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // Every entry is multiplied by the one reciprocal and then rounded once to float;
            // dividing each entry by the determinant instead can differ in the last bit.
            Out.M[r][c] = static_cast<float>(Adjugate[r][c] * Reciprocal);
        }
    }
    return Out;
}
} // namespace xexplain
