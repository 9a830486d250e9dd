// NaN and finiteness tests as the location check uses them: on floats widened to double, compared
// with a classification read straight from the IEEE bits.

#include "CaseTables.h"
#include "Core/XJobShared/XBase/XFloatClassify.h"
#include "TestSupport.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace
{
// The float's own bits decide: exponent all ones is infinity (mantissa 0) or NaN (mantissa not 0).
bool BitsSayNaN(std::uint32_t Bits)
{
    return (Bits & 0x7F800000u) == 0x7F800000u && (Bits & 0x007FFFFFu) != 0;
}
bool BitsSayFinite(std::uint32_t Bits)
{
    return (Bits & 0x7F800000u) != 0x7F800000u;
}

struct FloatCase
{
    const char* Name;
    std::uint32_t Bits;
};

XTEST_PRINT_CASE_BY_NAME(FloatCase)

class XFloatClassifyTest : public testing::TestWithParam<FloatCase>
{
};

TEST_P(XFloatClassifyTest, WidenedFloatMatchesItsBits)
{
    const std::uint32_t Bits = GetParam().Bits;
    const double Widened = static_cast<double>(std::bit_cast<float>(Bits));
    EXPECT_EQ(XJob::XIsNaN(Widened), BitsSayNaN(Bits));
    EXPECT_EQ(XJob::XIsFinite(Widened), BitsSayFinite(Bits));
}

INSTANTIATE_TEST_SUITE_P(
    Specials, XFloatClassifyTest,
    testing::Values(FloatCase{"PlusZero", 0x00000000u}, FloatCase{"MinusZero", 0x80000000u},
                    FloatCase{"One", 0x3F800000u}, FloatCase{"SmallestDenormal", 0x00000001u},
                    FloatCase{"LargestDenormal", 0x007FFFFFu}, FloatCase{"LargestFinite", 0x7F7FFFFFu},
                    FloatCase{"MinusLargestFinite", 0xFF7FFFFFu}, FloatCase{"PlusInfinity", 0x7F800000u},
                    FloatCase{"MinusInfinity", 0xFF800000u}, FloatCase{"QuietNaN", 0x7FC00000u},
                    FloatCase{"MinusQuietNaN", 0xFFC00000u}, FloatCase{"SignallingNaN", 0x7F800001u},
                    FloatCase{"NaNAllMantissa", 0x7FFFFFFFu}, FloatCase{"MinusSignallingNaN", 0xFF800001u}),
    xtest::CaseName());

// Random bit patterns, a quarter of them forced into the all-ones exponent where NaNs live.
TEST(XFloatClassify, RandomFloatsMatchTheirBits)
{
    std::mt19937 Random(20240611u);
    int NaNs = 0;
    for (int i = 0; i < 100000; ++i)
    {
        std::uint32_t Bits = static_cast<std::uint32_t>(Random());
        if (i % 4 == 0)
        {
            Bits |= 0x7F800000u;
        }
        const double Widened = static_cast<double>(std::bit_cast<float>(Bits));
        ASSERT_EQ(XJob::XIsNaN(Widened), BitsSayNaN(Bits)) << std::hex << Bits;
        ASSERT_EQ(XJob::XIsFinite(Widened), BitsSayFinite(Bits)) << std::hex << Bits;
        NaNs += BitsSayNaN(Bits) ? 1 : 0;
    }
    EXPECT_GT(NaNs, 20000);
}

// Doubles beyond float range stay finite: only infinities and NaNs fail.
TEST(XFloatClassify, DoublesOutsideFloatRangeAreFinite)
{
    EXPECT_TRUE(XJob::XIsFinite(std::numeric_limits<double>::max()));
    EXPECT_TRUE(XJob::XIsFinite(-1e300));
    EXPECT_TRUE(XJob::XIsFinite(std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE(XJob::XIsNaN(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(XJob::XIsFinite(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(XJob::XIsNaN(std::bit_cast<double>(std::uint64_t{0x7FF0000000000001u})));
    EXPECT_FALSE(XJob::XIsFinite(std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u})));
}
} // namespace
