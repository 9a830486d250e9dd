// The job-arguments view: where it finds entries, the parameter block and the slots, and the exact
// message of every check it makes.

#include "CaseTables.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h"
#include "JobDescriptorBuilder.h"
#include "TestSupport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace
{
// Sized to the 1068-byte first IO entry, because GetIOEntry requires sizeof(T) to equal the
// entry's size.
struct Record1068
{
    std::uint8_t Bytes[1068];
};
// An element of the matrix array entry. The 128-byte entry holds two of them.
struct Element64
{
    std::uint8_t Bytes[64];
};
// The parameter block type. Its 48 bytes are what GetUserData checks against the space left in
// UserData.
struct Block48
{
    std::uint8_t Bytes[48];
};

const std::string ArgumentsFile = "Src/Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h";

// Builds the expected first line of a failed check in the arguments view's header.
std::string Failed(int Line, const std::string& Text)
{
    return xtest::FailedCheckLine(ArgumentsFile, Line, Text);
}

// A host's usual descriptor for this job: a record, an array of two matrices, a 48-byte block.
struct DescriptorFixture
{
    // The entry buffers are 16-aligned. Tests compare the view's pointers against these buffers
    // directly.
    alignas(16) std::array<std::uint8_t, 1068> Manager{};
    alignas(16) std::array<std::uint8_t, 128> Matrices{};
    Block48 Params{};

    // Fills the parameter block with bytes 1 to 48, so the first and last bytes show where the
    // block was read from. Then it adds two IO entries and the block. Each call returns a fresh
    // builder, so tests can append entries after the fixture's own.
    xhost::JobDescriptorBuilder Builder()
    {
        for (std::size_t i = 0; i < sizeof(Params.Bytes); ++i)
        {
            Params.Bytes[i] = static_cast<std::uint8_t>(i + 1);
        }
        xhost::JobDescriptorBuilder B;
        B.AddIOEntry(Manager.data(), 1068).AddIOEntry(Matrices.data(), 128).SetParameterBlock(&Params, sizeof(Params));
        return B;
    }
};

// Each entry takes 16 bytes ahead of the block. With two entries the block is at byte 32, and
// adding one RO entry moves it to byte 48.
TEST(XJobArgumentsCPU, ParameterBlockFollowsTheEntries)
{
    DescriptorFixture F;
    const XJobDescriptor Two = F.Builder().Build();
    const XJobArgumentsCPU TwoView(&Two, 1, 0);
    EXPECT_EQ(TwoView.GetUserDataByteOffset(), 32u);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(TwoView.GetUserData<Block48>()), Two.UserData + 32);
    EXPECT_EQ(TwoView.GetUserData<Block48>()->Bytes[0], 1);

    const XJobDescriptor WithRO = F.Builder().AddROEntry(F.Matrices.data(), 64).Build();
    const XJobArgumentsCPU ROView(&WithRO, 1, 0);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(ROView.GetUserData<Block48>()), WithRO.UserData + 48);
    EXPECT_EQ(ROView.GetUserData<Block48>()->Bytes[47], 48);
}

// The fixture's 2 entries plus 21 RO entries make 23. 23 × 16 = 368, and 368 + 48 = 416, which the
// test name takes as all of UserData. With 24 entries, as in ParameterBlockPastUserData, the block
// would start at 384 and not fit.
TEST(XJobArgumentsCPU, TwentyThreeEntriesLeaveExactlyRoomForABlock)
{
    DescriptorFixture F;
    xhost::JobDescriptorBuilder B = F.Builder();
    for (int i = 0; i < 21; ++i)
    {
        B.AddROEntry(F.Matrices.data(), 64);
    }
    const XJobDescriptor Descriptor = B.Build();
    const XJobArgumentsCPU View(&Descriptor, 1, 0);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(View.GetUserData<Block48>()), Descriptor.UserData + 368);
}

// IO entry 0 returns the fixture's own buffer address. The RO entry comes after both IO entries,
// at index 2, and is reached through its size and address.
TEST(XJobArgumentsCPU, EntriesAreReadInPlace)
{
    DescriptorFixture F;
    const XJobDescriptor Descriptor = F.Builder().AddROEntry(F.Manager.data() + 4, 12).Build();
    const XJobArgumentsCPU View(&Descriptor, 1, 0);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(View.GetIOEntry<Record1068>(0)), F.Manager.data());
    XArrayDescriptor Array;
    // The 128-byte entry at index 1 gives 128 / 64 = 2 elements.
    View.GetIOArray<Element64>(Array, 1);
    EXPECT_EQ(Array.Data, F.Matrices.data());
    EXPECT_EQ(Array.Num, 2u);
    // RO entries are reachable by their size and address, not as IO entries.
    EXPECT_EQ(View.GetDmaListSize(2), 12);
    EXPECT_EQ(View.GetDmaListAddress(2), reinterpret_cast<std::uint64_t>(F.Manager.data() + 4));
}

// A zero-byte array entry gives no elements but keeps its non-null address. A null address is
// rejected even at size zero; see IOArrayNullAddressEvenWhenEmpty.
TEST(XJobArgumentsCPU, EmptyArrayEntryHasNoElements)
{
    DescriptorFixture F;
    xhost::JobDescriptorBuilder B;
    B.AddIOEntry(F.Manager.data(), 1068).AddIOEntry(F.Matrices.data(), 0);
    const XJobDescriptor Descriptor = B.Build();
    const XJobArgumentsCPU View(&Descriptor, 1, 0);
    XArrayDescriptor Array;
    View.GetIOArray<Element64>(Array, 1);
    EXPECT_EQ(Array.Num, 0u);
    EXPECT_EQ(Array.Data, F.Matrices.data());
}

// The values the builder writes into slots 24 and 25 read back unchanged. Slot 0 shares its bytes
// with entry 0's address.
TEST(XJobArgumentsCPU, SlotsAreTheFirstHalfOfEachUnit)
{
    DescriptorFixture F;
    const XJobDescriptor Descriptor =
        F.Builder().SetUserDataSlot(25, 0x1122334455667788u).SetUserDataSlot(24, 0xAAu).Build();
    const XJobArgumentsCPU View(&Descriptor, 1, 0);
    EXPECT_EQ(View.GetUserDataSlot(25), 0x1122334455667788u);
    EXPECT_EQ(View.GetUserDataSlot(24), 0xAAu);
    // Slot 0 is the address of entry 0.
    EXPECT_EQ(View.GetUserDataSlot(0), reinterpret_cast<std::uint64_t>(F.Manager.data()));
}

// Only the exact size passes. 7176 is accepted, and 7175 and 7177 are both rejected.
TEST(XJobArgumentsCPU, OutputSizeMustMatchExactly)
{
    DescriptorFixture F;
    const XJobDescriptor Descriptor = F.Builder().SetOutputBufferSize(7176).Build();
    const XJobArgumentsCPU View(&Descriptor, 1, 0);
    EXPECT_TRUE(View.VerifyOutputBufferSize(7176));
    EXPECT_FALSE(View.VerifyOutputBufferSize(7175));
    EXPECT_FALSE(View.VerifyOutputBufferSize(7177));
}

// A death case. Arrange may change or replace the fixture's builder, Act calls one accessor, and
// First and Second are the two expected message lines.
struct ViewFailure
{
    const char* Name;
    std::function<void(DescriptorFixture&, xhost::JobDescriptorBuilder&)> Arrange;
    std::function<void(const XJobArgumentsCPU&)> Act;
    std::string First;
    std::string Second;
};

XTEST_PRINT_CASE_BY_NAME(ViewFailure)

class XJobArgumentsCPUDeathTest : public testing::TestWithParam<ViewFailure>
{
};

// The view is built inside the checked block, so a failure during construction is caught the same
// way as one in an accessor. An empty Arrange leaves the fixture's descriptor as it is.
TEST_P(XJobArgumentsCPUDeathTest, SendsBothLinesThenTraps)
{
    const ViewFailure& Case = GetParam();
    DescriptorFixture F;
    xhost::JobDescriptorBuilder B = F.Builder();
    if (Case.Arrange)
    {
        Case.Arrange(F, B);
    }
    const XJobDescriptor Descriptor = B.Build();
    EXPECT_CHECK_FAILS(
        {
            const XJobArgumentsCPU View(&Descriptor, 1, 0);
            Case.Act(View);
        },
        Case.First, Case.Second);
}

// Keeps the fixture's descriptor: two IO entries and the parameter block.
void NoArrangement(DescriptorFixture&, xhost::JobDescriptorBuilder&) {}

// The IO bound counts only IO entries. The bound for sizes and addresses also counts RO entries,
// so index 2 can be an RO entry there but never an IO entry.
const std::string IOBound = "static_cast<UINT>(index) < m_jobDescriptor->Header.NumIOEntries";
const std::string EntryBound =
    "static_cast<UINT>(index) < m_jobDescriptor->Header.NumIOEntries + m_jobDescriptor->Header.NumROEntries";

INSTANTIATE_TEST_SUITE_P(
    AccessorChecks, XJobArgumentsCPUDeathTest,
    testing::Values(
        ViewFailure{"IOEntryIndexPastIOEntries", NoArrangement,
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(2); }, Failed(47, IOBound), "(2 < 2)"},
        ViewFailure{"IOEntryIndexIsAnROEntry",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) { B.AddROEntry(F.Manager.data(), 1068); },
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(2); }, Failed(47, IOBound), "(2 < 2)"},
        ViewFailure{"IOEntryIndexNegative", NoArrangement,
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(-1); }, Failed(46, "index >= 0"),
                    "(-1 >= 0)"},
        ViewFailure{"IOEntryOneByteShort",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) {
                        // A fresh builder drops the fixture's entries, so entry 0 is 1067 bytes,
                        // one short of Record1068.
                        B = xhost::JobDescriptorBuilder();
                        B.AddIOEntry(F.Manager.data(), 1067);
                    },
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(0); },
                    Failed(49, "sizeof(T) == GetDmaListSize( index )"), "(cannot print value)"},
        ViewFailure{"IOEntryOneByteLong",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) {
                        // A 1069-byte entry is one byte too long and fails the same size check.
                        B = xhost::JobDescriptorBuilder();
                        B.AddIOEntry(F.Manager.data(), 1069);
                    },
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(0); },
                    Failed(49, "sizeof(T) == GetDmaListSize( index )"), "(cannot print value)"},
        ViewFailure{"IOEntryNullAddress",
                    [](DescriptorFixture&, xhost::JobDescriptorBuilder& B) {
                        // The size matches Record1068, so only the null address fails.
                        B = xhost::JobDescriptorBuilder();
                        B.AddIOEntry(nullptr, 1068);
                    },
                    [](const XJobArgumentsCPU& V) { V.GetIOEntry<Record1068>(0); }, Failed(52, "Bad pointer: data"),
                    "(cannot print value)"},
        ViewFailure{"IOArrayIndexNegative", NoArrangement,
                    [](const XJobArgumentsCPU& V) {
                        XArrayDescriptor A;
                        V.GetIOArray<Element64>(A, -1);
                    },
                    Failed(69, "index >= 0"), "(-1 >= 0)"},
        ViewFailure{"IOArrayIndexPastIOEntries", NoArrangement,
                    [](const XJobArgumentsCPU& V) {
                        XArrayDescriptor A;
                        V.GetIOArray<Element64>(A, 2);
                    },
                    Failed(70, IOBound), "(2 < 2)"},
        ViewFailure{"IOArraySizeNotAMultiple",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) {
                        // 100 % 64 = 36, so this entry cannot hold whole Element64 values.
                        B = xhost::JobDescriptorBuilder();
                        B.AddIOEntry(F.Matrices.data(), 100);
                    },
                    [](const XJobArgumentsCPU& V) {
                        XArrayDescriptor A;
                        V.GetIOArray<Element64>(A, 0);
                    },
                    Failed(72, "GetDmaListSize( index ) % sizeof(T) == 0"), "(cannot print value)"},
        ViewFailure{"IOArrayNullAddressEvenWhenEmpty",
                    [](DescriptorFixture&, xhost::JobDescriptorBuilder& B) {
                        // At size zero the view's own checks pass. The null address is then caught
                        // by XArrayDescriptor's check, which names a different file.
                        B = xhost::JobDescriptorBuilder();
                        B.AddIOEntry(nullptr, 0);
                    },
                    [](const XJobArgumentsCPU& V) {
                        XArrayDescriptor A;
                        V.GetIOArray<Element64>(A, 0);
                    },
                    "Src/Core/XJobShared/XJob/XArrayDescriptor.h(14): XJob Assertion Failed: Data ",
                    "(cannot print value)"},
        ViewFailure{"ParameterBlockPastUserData",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) {
                        // Twenty-four 16-byte entries put the parameter block at byte 384. The 32
                        // bytes left are fewer than the block's 48.
                        B = xhost::JobDescriptorBuilder();
                        for (int i = 0; i < 24; ++i)
                        {
                            B.AddIOEntry(F.Matrices.data(), 64);
                        }
                    },
                    [](const XJobArgumentsCPU& V) { V.GetUserData<Block48>(); },
                    Failed(153, "sizeof(T) <= sizeof(m_jobDescriptor->UserData) - ByteOffset"), "(cannot print value)"},
        ViewFailure{"SlotPastTheLast", NoArrangement, [](const XJobArgumentsCPU& V) { V.GetUserDataSlot(26); },
                    Failed(117, "index < XJobRuntimeCPU::XJOB_CPU_NUM_USER_DATA_SLOTS"), "(26 < 26)"},
        ViewFailure{"SlotNegative", NoArrangement, [](const XJobArgumentsCPU& V) { V.GetUserDataSlot(-1); },
                    Failed(116, "index >= 0"), "(-1 >= 0)"},
        ViewFailure{"DmaSizeIndexPastAllEntries", NoArrangement, [](const XJobArgumentsCPU& V) { V.GetDmaListSize(2); },
                    Failed(196, EntryBound), "(2 < 2)"},
        ViewFailure{"DmaSizeIndexNegative", NoArrangement, [](const XJobArgumentsCPU& V) { V.GetDmaListSize(-4); },
                    Failed(195, "index >= 0"), "(-4 >= 0)"},
        ViewFailure{"DmaAddressIndexPastAllEntries",
                    [](DescriptorFixture& F, xhost::JobDescriptorBuilder& B) { B.AddROEntry(F.Manager.data(), 8); },
                    [](const XJobArgumentsCPU& V) { V.GetDmaListAddress(3); }, Failed(216, EntryBound), "(3 < 3)"},
        ViewFailure{"DmaAddressIndexNegative", NoArrangement,
                    [](const XJobArgumentsCPU& V) { V.GetDmaListAddress(-1); }, Failed(215, "index >= 0"),
                    "(-1 >= 0)"}),
    xtest::CaseName());

TEST(XJobArgumentsCPUConstructionDeathTest, NullDescriptorAndZeroScratchHandle)
{
    // A null descriptor fails the first construction check. A zeroed descriptor with a scratch
    // handle of 0 gets past it and fails the second.
    EXPECT_CHECK_FAILS(XJobArgumentsCPU(nullptr, 1, 0), Failed(32, "m_jobDescriptor"), "(cannot print value)");
    const XJobDescriptor Descriptor{};
    EXPECT_CHECK_FAILS(XJobArgumentsCPU(&Descriptor, 0, 0), Failed(33, "m_scratchMemoryHandle"),
                       "(cannot print value)");
}
} // namespace
