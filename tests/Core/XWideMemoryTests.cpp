// Wide-register memory work against plain loops, through the SSE2 copy and (where the processor has
// it) the AVX2 copy: fills of every length and alignment leave exactly their bytes set, and the
// non-zero words are found whichever of their eight bytes is set.

#include "LoopCopies.h"
#include "Core/XJobShared/XBase/XWideMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
class WideMemoryTest : public xtest::LoopCopiesTest
{
};
XTEST_INSTANTIATE_FOR_LOOP_COPIES(WideMemoryTest);

TEST_P(WideMemoryTest, FillSetsExactlyItsBytes)
{
    constexpr std::size_t Guard = 40;
    for (std::size_t Offset = 0; Offset < 33; ++Offset)
    {
        for (std::size_t Size = 0; Size < 300; Size += Size < 70 ? 1 : 37)
        {
            std::vector<std::uint8_t> Bytes(Guard + Offset + Size + Guard, 0x11);
            XJob::FillWithByte(Bytes.data() + Guard + Offset, Size, 0xCC);
            for (std::size_t i = 0; i < Bytes.size(); ++i)
            {
                const bool bInside = i >= Guard + Offset && i < Guard + Offset + Size;
                ASSERT_EQ(Bytes[i], bInside ? 0xCC : 0x11)
                    << "offset " << Offset << ", size " << Size << ", byte " << i;
            }
        }
    }
    // The output list's own size.
    std::vector<std::uint8_t> List(7176 + 1, 0);
    XJob::FillWithByte(List.data(), 7176, 0xCC);
    EXPECT_EQ(List[7175], 0xCC);
    EXPECT_EQ(List[7176], 0);
}

TEST_P(WideMemoryTest, FindsEveryNonZeroWord)
{
    std::mt19937 Rng(77u);
    for (int Round = 0; Round < 300; ++Round)
    {
        const std::size_t Misalign = Rng() % 8u;
        std::vector<std::uint8_t> Storage(Misalign + 128 * 8, 0);
        std::uint8_t* const Words = Storage.data() + Misalign;
        std::uint64_t Expected[2] = {0, 0};
        for (std::size_t i = 0; i < 128; ++i)
        {
            if (Rng() % 3u == 0)
            {
                // One byte only, anywhere in the word: a word is zero only when all eight are.
                Words[8 * i + Rng() % 8u] = static_cast<std::uint8_t>(1u + Rng() % 255u);
                Expected[i / 64] |= std::uint64_t{1} << (i % 64);
            }
        }
        std::uint64_t Mask[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
        XJob::FindNonZeroWords(Words, 128, Mask);
        ASSERT_EQ(Mask[0], Expected[0]) << "round " << Round;
        ASSERT_EQ(Mask[1], Expected[1]) << "round " << Round;
    }
}
} // namespace
