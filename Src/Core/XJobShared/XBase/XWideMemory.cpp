#include "Core/XJobShared/XBase/XWideMemory.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XPlatform.h"

#include <cstring>

#if XJOB_HAS_SSE2
#    include <emmintrin.h>
#endif
#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

namespace
{
/// Sets Size bytes from Data on to Value through Store(Offset), which sets the Width bytes from Data +
/// Offset: sixteen stores a step, then one at a time, then one store ending at the block's end for the
/// last few bytes (over bytes already set to the same value). A block shorter than Width takes memset.
template <std::size_t Width, typename TStore>
XJOB_FORCE_INLINE void FillInStores(std::uint8_t* Data, std::size_t Size, std::uint8_t Value, const TStore& Store)
{
    constexpr std::size_t StepBytes = 16 * Width;
    std::size_t Offset = 0;
    for (; Offset + StepBytes <= Size; Offset += StepBytes)
    {
        for (std::size_t Part = 0; Part < StepBytes; Part += Width)
        {
            Store(Offset + Part);
        }
    }
    for (; Offset + Width <= Size; Offset += Width)
    {
        Store(Offset);
    }
    if (Offset == Size)
    {
        return;
    }
    if (Size >= Width)
    {
        Store(Size - Width);
        return;
    }
    std::memset(Data + Offset, Value, Size - Offset);
}

#if XJOB_HAS_SSE2
// The job's whole output buffer takes 28 steps.
void FillWithByteSse2(std::uint8_t* Data, std::size_t Size, std::uint8_t Value)
{
    const __m128i Pattern = _mm_set1_epi8(static_cast<char>(Value));
    FillInStores<16>(Data, Size, Value,
                     [&](std::size_t Offset) { _mm_storeu_si128(reinterpret_cast<__m128i*>(Data + Offset), Pattern); });
}

void FindNonZeroWordsSse2(const std::uint8_t* Words, INT Count, std::uint64_t* Mask)
{
    for (INT Base = 0; Base < Count; Base += 64)
    {
        std::uint64_t Bits = 0;
        for (INT i = 0; i < 64; i += 4)
        {
            // Four words: their low halves and their high halves side by side; a word is zero when the
            // OR of its halves is.
            const std::uint8_t* const Four = Words + 8 * static_cast<std::size_t>(Base + i);
            const __m128 A = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Four)));
            const __m128 B = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Four + 16)));
            const __m128i Halves = _mm_or_si128(_mm_castps_si128(_mm_shuffle_ps(A, B, _MM_SHUFFLE(2, 0, 2, 0))),
                                                _mm_castps_si128(_mm_shuffle_ps(A, B, _MM_SHUFFLE(3, 1, 3, 1))));
            const auto ZeroWords = static_cast<std::uint64_t>(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(Halves, _mm_setzero_si128()))));
            Bits |= (ZeroWords ^ 15u) << i;
        }
        Mask[Base / 64] = Bits;
    }
}
#endif

#if XJOB_AVX2_DISPATCH
// The job's whole output buffer takes 14 steps.
XJOB_TARGET_AVX2 void FillWithByteAvx2(std::uint8_t* Data, std::size_t Size, std::uint8_t Value)
{
    const __m256i Pattern = _mm256_set1_epi8(static_cast<char>(Value));
    FillInStores<32>(Data, Size, Value, [&](std::size_t Offset) XJOB_TARGET_AVX2 {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Data + Offset), Pattern);
    });
}

XJOB_TARGET_AVX2 void FindNonZeroWordsAvx2(const std::uint8_t* Words, INT Count, std::uint64_t* Mask)
{
    const __m256i Zero = _mm256_setzero_si256();
    for (INT Base = 0; Base < Count; Base += 64)
    {
        std::uint64_t Bits = 0;
        for (INT i = 0; i < 64; i += 4)
        {
            const __m256i ZeroWords = _mm256_cmpeq_epi64(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Words + 8 * static_cast<std::size_t>(Base + i))),
                Zero);
            Bits |= (static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(ZeroWords))) ^ 15u) << i;
        }
        Mask[Base / 64] = Bits;
    }
}
#endif
} // namespace

namespace XJob
{
void FillWithByte(void* Data, std::size_t Size, std::uint8_t Value)
{
    auto* const Bytes = static_cast<std::uint8_t*>(Data);
#if XJOB_AVX2_DISPATCH
    if (bUseAvx2Loops)
    {
        FillWithByteAvx2(Bytes, Size, Value);
        return;
    }
#endif
#if XJOB_HAS_SSE2
    FillWithByteSse2(Bytes, Size, Value);
#else
    std::memset(Bytes, Value, Size);
#endif
}

void FindNonZeroWords(const std::uint8_t* Words, INT Count, std::uint64_t* Mask)
{
#if XJOB_AVX2_DISPATCH
    if (bUseAvx2Loops)
    {
        FindNonZeroWordsAvx2(Words, Count, Mask);
        return;
    }
#endif
#if XJOB_HAS_SSE2
    FindNonZeroWordsSse2(Words, Count, Mask);
#else
    for (INT Base = 0; Base < Count; Base += 64)
    {
        std::uint64_t Bits = 0;
        for (INT i = 0; i < 64; ++i)
        {
            std::uint64_t Word;
            std::memcpy(&Word, Words + 8 * static_cast<std::size_t>(Base + i), sizeof(Word));
            Bits |= static_cast<std::uint64_t>(Word != 0) << i;
        }
        Mask[Base / 64] = Bits;
    }
#endif
}
} // namespace XJob
