// The module as a host sees it: the one export, the entry table, the sink, the job entry's checks and
// its telemetry, all through the loaded shared library.

#include "JobDescriptorBuilder.h"
#include "MessageSinks.h"
#include "ModuleLoader.h"
#include "TelemetryRecorder.h"
#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace
{
const std::string ArgumentsFile = "Src/Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h";

// Loads the shared library at the build-configured path; each test gets its own load.
xhost::LoadedModule LoadModule()
{
    return xhost::LoadedModule::Load(XARC_MODULE_PATH);
}

// An empty world: a manager with no octrees, one identity matrix, a query at the origin.
struct EmptyWorldJob
{
    // All-zero manager bytes stand for a manager with no octrees.
    alignas(16) std::array<std::uint8_t, 1068> Manager{};
    // Sixteen floats form the identity matrix; the 64 bytes registered for it are 16 × 4.
    alignas(16) std::array<float, 16> Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    alignas(16) std::array<std::uint8_t, 7176> Output{};
    std::array<std::uint8_t, 48> Params{};

    // The parameter block holds Output's raw address and the IO entries point into these arrays.
    // The object must therefore stay alive, unmoved, while any job built from it runs.
    xhost::JobDescriptorBuilder Builder()
    {
        const std::uint64_t OutputAddress = reinterpret_cast<std::uint64_t>(Output.data());
        // memcpy writes the unaligned fields into the byte array without aliasing or alignment
        // trouble. The output address goes at offset 0, radius 1.0 at 20 and channel count 1 at
        // 36; the rest stays zero.
        std::memcpy(Params.data(), &OutputAddress, 8);
        const float Radius = 1.0f;
        std::memcpy(Params.data() + 20, &Radius, 4);
        const std::uint32_t Channels = 1;
        std::memcpy(Params.data() + 36, &Channels, 4);
        xhost::JobDescriptorBuilder B;
        // The manager is registered first and the matrix second.
        B.AddIOEntry(Manager.data(), 1068)
            .AddIOEntry(Matrix.data(), 64)
            .SetParameterBlock(Params.data(), Params.size())
            .SetOutputBufferSize(7176);
        return B;
    }
};

TEST(DLLStart, HandsOutJobEntryThenSinkSetter)
{
    const xhost::LoadedModule Module = LoadModule();
    void* Table[2] = {nullptr, nullptr};
    // Size 16 is two 8-byte pointers. Success returns 1, with the job entry in slot 0 and the sink
    // setter in slot 1.
    EXPECT_EQ(Module.Start()(16, Table), 1);
    EXPECT_EQ(Table[0], reinterpret_cast<void*>(Module.JobEntry()));
    EXPECT_EQ(Table[1], reinterpret_cast<void*>(Module.SetMessageSink()));
    EXPECT_NE(Table[0], Table[1]);
    // Repeated calls hand out the same two addresses.
    void* Again[2] = {nullptr, nullptr};
    EXPECT_EQ(Module.Start()(16, Again), 1);
    EXPECT_EQ(Again[0], Table[0]);
    EXPECT_EQ(Again[1], Table[1]);
}

TEST(DLLStart, RefusesAnyOtherTableSizeOrNoTable)
{
    const xhost::LoadedModule Module = LoadModule();
    void* const Marker = reinterpret_cast<void*>(0x5A5A);
    // (1 << 32) | 16 is 4294967312, whose low 32 bits are 16. Refusing it shows the whole 64-bit
    // size is compared.
    for (const std::uint64_t Size : {std::uint64_t{0}, std::uint64_t{15}, std::uint64_t{17}, std::uint64_t{8},
                                     (std::uint64_t{1} << 32) | 16u, ~std::uint64_t{0}})
    {
        // Marker values prove a refused call leaves the table untouched.
        void* Table[2] = {Marker, Marker};
        EXPECT_EQ(Module.Start()(Size, Table), 0) << Size;
        EXPECT_EQ(Table[0], Marker) << Size;
        EXPECT_EQ(Table[1], Marker) << Size;
    }
    // A null table is refused even with the right size.
    EXPECT_EQ(Module.Start()(16, nullptr), 0);
}

TEST(ModuleExports, OnlyDLLStartLeavesTheModule)
{
    // The exported symbol set must be exactly {"DLLStart"}.
    EXPECT_EQ(xtest::ExportedNames(XARC_MODULE_PATH), std::set<std::string>{"DLLStart"});
}

#if !defined(_WIN32)
// The job allocates nothing on the heap, and the module cannot: no allocation function is among the
// symbols it needs from elsewhere. (The Windows DLL links the C++ runtime in, so its imports do not
// tell.)
TEST(ModuleImports, NoAllocationFunction)
{
    // nm lists the dynamic symbols the module needs from other libraries. The path is
    // single-quoted so spaces survive the shell.
    const std::string Command = std::string("nm -D --undefined-only '") + XARC_MODULE_PATH + "'";
    // pclose as deleter closes the pipe on every exit, including an early ASSERT return.
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    ASSERT_NE(Pipe, nullptr);
    std::set<std::string> Imported;
    char Line[512];
    while (std::fgets(Line, sizeof(Line), Pipe.get()) != nullptr)
    {
        char Kind[8], Name[400];
        // A line like "U malloc@GLIBC_x" splits into kind "U" and a name. Widths 7 and 399 leave
        // room for the terminators in the 8- and 400-byte arrays.
        if (std::sscanf(Line, "%7s %399s", Kind, Name) == 2)
        {
            std::string Symbol = Name;
            // The version suffix after '@' is dropped. With no '@', find gives npos and substr
            // keeps the whole name.
            Imported.insert(Symbol.substr(0, Symbol.find('@')));
        }
    }
    // Requiring vsnprintf proves the listing was parsed. An empty set would otherwise pass every
    // allocator check below.
    ASSERT_TRUE(Imported.count("vsnprintf")) << "nm listed no imports";
    // These are the C allocators plus the Itanium-mangled operator new/new[], their aligned forms,
    // and operator delete/delete[] for void*.
    for (const char* Allocator : {"malloc", "calloc", "realloc", "free", "aligned_alloc", "posix_memalign", "_Znwm",
                                  "_Znam", "_ZnwmSt11align_val_t", "_ZnamSt11align_val_t", "_ZdlPv", "_ZdaPv"})
    {
        EXPECT_EQ(Imported.count(Allocator), 0u) << Allocator;
    }
}
#endif

TEST(JobEntryDeathTest, NullDescriptorIsCheckedFirst)
{
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = LoadModule();
            Module.InstallSink(&xhost::StderrSink);
            Module.JobEntry()(nullptr, 1, 0);
        },
        xtest::KilledByTrap(),
        testing::Eq(xtest::SinkLines(
            {ArgumentsFile + "(32): XJob Assertion Failed: m_jobDescriptor ", "(cannot print value)"})));
}

TEST(JobEntryDeathTest, ZeroScratchHandle)
{
    EmptyWorldJob Job;
    const XJobDescriptor Descriptor = Job.Builder().Build();
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = LoadModule();
            Module.InstallSink(&xhost::StderrSink);
            Module.JobEntry()(&Descriptor, 0, 0);
        },
        xtest::KilledByTrap(),
        testing::Eq(xtest::SinkLines(
            {ArgumentsFile + "(33): XJob Assertion Failed: m_scratchMemoryHandle ", "(cannot print value)"})));
}

// The prefixes show which sink received each line.
void PrefixA(const char* Text)
{
    std::fprintf(stderr, "A:%s\n", Text);
}
void PrefixB(const char* Text)
{
    std::fprintf(stderr, "B:%s\n", Text);
}

// Only "B:" lines appear, so installing a second sink replaces the first rather than adding to it.
TEST(SetMessageSinkDeathTest, TheSecondSinkReplacesTheFirst)
{
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = LoadModule();
            Module.InstallSink(&PrefixA);
            Module.InstallSink(&PrefixB);
            Module.JobEntry()(nullptr, 1, 0);
        },
        xtest::KilledByTrap(),
        testing::Eq(xtest::SinkLines(
            {"B:" + ArgumentsFile + "(32): XJob Assertion Failed: m_jobDescriptor ", "B:(cannot print value)"})));
}

// Installing null removes the sink: the failure sends nothing, yet the child still dies by trap.
TEST(SetMessageSinkDeathTest, NoSinkSendsNothingButStillTraps)
{
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = LoadModule();
            Module.InstallSink(&PrefixA);
            Module.InstallSink(nullptr);
            Module.JobEntry()(nullptr, 1, 0);
        },
        xtest::KilledByTrap(), testing::Eq(""));
}

TEST(JobEntryTelemetry, OneBeginAndOneEndPerJob)
{
    const xhost::LoadedModule Module = LoadModule();
    xhost::TelemetryRecorder Recorder;
    EmptyWorldJob Job;
    const XJobDescriptor Descriptor = Job.Builder().SetTelemetryInterface(Recorder.Interface()).Build();
    // Two runs of one descriptor should give exactly four calls, Begin then End for each job.
    Module.JobEntry()(&Descriptor, 1, 0);
    Module.JobEntry()(&Descriptor, 1, 0);

    const auto Calls = Recorder.Calls();
    ASSERT_EQ(Calls.size(), 4u);
    for (std::size_t Index = 0; Index < 2; ++Index)
    {
        // Even indexes hold a Begin and the following odd index its End.
        const xhost::TelemetryCall& Begin = Calls[2 * Index];
        const xhost::TelemetryCall& End = Calls[2 * Index + 1];
        EXPECT_EQ(Begin.Kind, xhost::TelemetryCall::EKind::Begin);
        EXPECT_EQ(Begin.SourceFile, "Src/XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.cpp");
        EXPECT_EQ(Begin.SourceLine, 24u);
        EXPECT_EQ(Begin.EventName, "XActorRadiusCheck");
        EXPECT_EQ(Begin.Zero0 | Begin.Zero1 | Begin.Zero2, 0u);
        EXPECT_EQ(End.Kind, xhost::TelemetryCall::EKind::End);
        // Each End carries the handle its Begin returned.
        EXPECT_EQ(End.Handle, Begin.Handle);
        EXPECT_EQ(End.SourceFile, "Intermediate/PreprocessedSource/XJobCore/Source/XBase/XTelemetry.h");
        EXPECT_EQ(End.SourceLine, 367u);
    }
    // Each job gets its own handle.
    EXPECT_NE(Calls[0].Handle, Calls[2].Handle);
    // Both jobs name the same site slot, and what the interface left there is kept for the next job.
    EXPECT_EQ(Calls[0].EventSiteSlot, Calls[2].EventSiteSlot);
    EXPECT_EQ(Calls[2].EventSiteValueSeen, Calls[0].EventSiteValueSeen + 1);
}

TEST(JobEntryTelemetry, SlotTwentyFiveZeroMakesNoCall)
{
    const xhost::LoadedModule Module = LoadModule();
    xhost::TelemetryRecorder Recorder;
    EmptyWorldJob Job;
    const XJobDescriptor WithTelemetry = Job.Builder().SetTelemetryInterface(Recorder.Interface()).Build();
    // Both descriptors share Job's arrays, so the jobs must run one after the other.
    const XJobDescriptor Without = Job.Builder().Build();
    Module.JobEntry()(&WithTelemetry, 1, 0);
    Module.JobEntry()(&Without, 1, 0);
    // Only the telemetry job's Begin and End are recorded; the descriptor built without an
    // interface makes no call, giving 2 rather than 4.
    EXPECT_EQ(Recorder.Calls().size(), 2u);
}
} // namespace
