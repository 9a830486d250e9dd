#pragma once
// Tests that run once through the module's SSE2 loops and once through its AVX2 loops (skipped where
// the processor or the build has none): derive the test from LoopCopiesTest and instantiate it with
// XTEST_INSTANTIATE_FOR_LOOP_COPIES. The AVX2 loops, where there are any, are in use again after each test.

#include "Core/XJobShared/XBase/XCpuFeatures.h"

#include <gtest/gtest.h>

#include <string>

namespace xtest
{
/// The parameter: true for the AVX2 loops.
class LoopCopiesTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (XJob::SelectAvx2Loops(GetParam()) != GetParam())
        {
            XJob::SelectAvx2Loops(true);
            GTEST_SKIP() << "this processor or build has no AVX2 loops";
        }
    }
    void TearDown() override { XJob::SelectAvx2Loops(true); }
};

inline std::string LoopCopyName(const testing::TestParamInfo<bool>& Info)
{
    return Info.param ? "Avx2" : "Sse2";
}
} // namespace xtest

#define XTEST_INSTANTIATE_FOR_LOOP_COPIES(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Loops, Suite, testing::Values(false, true), xtest::LoopCopyName)
