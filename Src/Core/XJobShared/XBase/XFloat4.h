#pragma once
// Four-lane float vectors for the module's hot loops: SSE2 where the processor has it (every x86-64
// one), else the same steps lane by lane. Every lane operation is a single IEEE operation, so both
// forms give the same bits.

#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"

#if XJOB_HAS_SSE2
#    include <emmintrin.h>
#endif

#if XJOB_HAS_SSE2
using FVec4 = __m128;

inline FVec4 VLoad(const XVector4& V)
{
    return _mm_loadu_ps(&V.X);
}
/// A matrix row.
inline FVec4 VLoadRow(const float (&Row)[4])
{
    return _mm_loadu_ps(Row);
}
inline FVec4 VSet(float X, float Y, float Z, float W)
{
    return _mm_setr_ps(X, Y, Z, W);
}
inline FVec4 VSplat(float S)
{
    return _mm_set1_ps(S);
}
inline FVec4 VAdd(FVec4 A, FVec4 B)
{
    return _mm_add_ps(A, B);
}
inline FVec4 VSub(FVec4 A, FVec4 B)
{
    return _mm_sub_ps(A, B);
}
inline FVec4 VMul(FVec4 A, FVec4 B)
{
    return _mm_mul_ps(A, B);
}
inline void VStore(XVector4& Out, FVec4 V)
{
    _mm_storeu_ps(&Out.X, V);
}

/// All ones in lanes 0 to 2, zero in lane 3: an AND leaves X, Y, Z and clears W to +0.
inline FVec4 VMaskXYZ()
{
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
}
/// (S, S, S, 0).
inline FVec4 VSplatXYZ(float S)
{
    return _mm_and_ps(_mm_set1_ps(S), VMaskXYZ());
}
/// (X, Y, Z, 0) of a vector stored on a 16-byte boundary.
inline FVec4 VLoadXYZ(const XVector4& V)
{
    return _mm_and_ps(_mm_load_ps(&V.X), VMaskXYZ());
}
/// True when lane 3 of A, B and C is 0.0 (either sign): the bitwise OR of the three lanes is then +0 or
/// -0, and it is neither as soon as any of them has a bit set outside the sign.
inline bool VAllWZero(FVec4 A, FVec4 B, FVec4 C)
{
    const __m128 Any = _mm_or_ps(_mm_or_ps(A, B), C);
    return (_mm_movemask_ps(_mm_cmpeq_ps(Any, _mm_setzero_ps())) & 8) != 0;
}

/// Bit k set when lane k of A is less than lane k of B.
inline UINT VLessMask(FVec4 A, FVec4 B)
{
    return static_cast<UINT>(_mm_movemask_ps(_mm_cmplt_ps(A, B)));
}

/// VLessMask(A, B) | VLessMask(C, D), with one mask read.
inline UINT VEitherLessMask(FVec4 A, FVec4 B, FVec4 C, FVec4 D)
{
    return static_cast<UINT>(_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(A, B), _mm_cmplt_ps(C, D))));
}

/// Loads and stores of a vector on a 16-byte boundary.
inline FVec4 VLoadAligned(const XVector4& V)
{
    return _mm_load_ps(&V.X);
}
inline void VStoreAligned(XVector4& Out, FVec4 V)
{
    _mm_store_ps(&Out.X, V);
}
/// (X, Y, Z, +0) of V.
inline FVec4 VAndXYZ(FVec4 V)
{
    return _mm_and_ps(V, VMaskXYZ());
}
/// Lane 3 of V.
inline float VLaneW(FVec4 V)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(V, V, _MM_SHUFFLE(3, 3, 3, 3)));
}

/// Lanes of Pick where Mask is all ones, else lanes of Other.
inline FVec4 VSelect(FVec4 Mask, FVec4 Pick, FVec4 Other)
{
    return _mm_or_ps(_mm_and_ps(Mask, Pick), _mm_andnot_ps(Mask, Other));
}
#else
struct FVec4
{
    float L[4];
};

inline FVec4 VLoad(const XVector4& V)
{
    return {{V.X, V.Y, V.Z, V.W}};
}
inline FVec4 VLoadRow(const float (&Row)[4])
{
    return {{Row[0], Row[1], Row[2], Row[3]}};
}
inline FVec4 VSet(float X, float Y, float Z, float W)
{
    return {{X, Y, Z, W}};
}
inline FVec4 VSplat(float S)
{
    return {{S, S, S, S}};
}
inline FVec4 VAdd(FVec4 A, FVec4 B)
{
    return {{A.L[0] + B.L[0], A.L[1] + B.L[1], A.L[2] + B.L[2], A.L[3] + B.L[3]}};
}
inline FVec4 VSub(FVec4 A, FVec4 B)
{
    return {{A.L[0] - B.L[0], A.L[1] - B.L[1], A.L[2] - B.L[2], A.L[3] - B.L[3]}};
}
inline FVec4 VMul(FVec4 A, FVec4 B)
{
    return {{A.L[0] * B.L[0], A.L[1] * B.L[1], A.L[2] * B.L[2], A.L[3] * B.L[3]}};
}
inline void VStore(XVector4& Out, FVec4 V)
{
    Out = {V.L[0], V.L[1], V.L[2], V.L[3]};
}
inline FVec4 VSplatXYZ(float S)
{
    return {{S, S, S, 0.f}};
}
inline FVec4 VLoadXYZ(const XVector4& V)
{
    return {{V.X, V.Y, V.Z, 0.f}};
}
inline bool VAllWZero(FVec4 A, FVec4 B, FVec4 C)
{
    return A.L[3] == 0.f && B.L[3] == 0.f && C.L[3] == 0.f;
}

inline FVec4 VLoadAligned(const XVector4& V)
{
    return VLoad(V);
}
inline void VStoreAligned(XVector4& Out, FVec4 V)
{
    VStore(Out, V);
}
inline FVec4 VAndXYZ(FVec4 V)
{
    return {{V.L[0], V.L[1], V.L[2], 0.f}};
}
inline float VLaneW(FVec4 V)
{
    return V.L[3];
}

inline UINT VLessMask(FVec4 A, FVec4 B)
{
    UINT Mask = 0;
    for (UINT k = 0; k < 4; ++k)
    {
        Mask |= (A.L[k] < B.L[k] ? 1u : 0u) << k;
    }
    return Mask;
}

inline UINT VEitherLessMask(FVec4 A, FVec4 B, FVec4 C, FVec4 D)
{
    return VLessMask(A, B) | VLessMask(C, D);
}
#endif
