// The scoped event: one begin and one end call with exactly the arguments the host expects.

#include "TelemetryRecorder.h"
#include "TestSupport.h"
#include "XJobCore/Source/XBase/XTelemetry.h"

namespace
{
// Address passed to each scoped event as its event-site slot; the first test checks that the begin
// call received exactly this pointer.
std::atomic<std::uint64_t> TestEventSite{0};

// Each test stores a recorder's interface in the global XTelemetry::TelemetryInterface. TearDown
// stores null again, so no later test starts with a pointer to a recorder that has gone out of
// scope.
class XTelemetryScopedEventTest : public testing::Test
{
protected:
    void TearDown() override { XTelemetry::TelemetryInterface.store(nullptr); }
};

TEST_F(XTelemetryScopedEventTest, BeginsOnConstructionAndEndsOnDestruction)
{
    xhost::TelemetryRecorder Recorder;
    // The const_cast is needed because Interface() hands back a const pointer and the atomic holds
    // a non-const void pointer.
    XTelemetry::TelemetryInterface.store(const_cast<void*>(Recorder.Interface()));
    {
        XTelemetryScopedEvent Event("Job.cpp", 24, &TestEventSite, "Name");
        // Only the begin call has happened inside the scope. The end call waits for the
        // destructor.
        ASSERT_EQ(Recorder.Calls().size(), 1u);
    }
    const auto Calls = Recorder.Calls();
    ASSERT_EQ(Calls.size(), 2u);
    const xhost::TelemetryCall& Begin = Calls[0];
    EXPECT_EQ(Begin.Kind, xhost::TelemetryCall::EKind::Begin);
    EXPECT_EQ(Begin.Zero0, 0u);
    EXPECT_EQ(Begin.Zero1, 0u);
    EXPECT_EQ(Begin.Zero2, 0u);
    EXPECT_EQ(Begin.SourceFile, "Job.cpp");
    EXPECT_EQ(Begin.SourceLine, 24u);
    EXPECT_EQ(Begin.EventName, "Name");
    EXPECT_EQ(Begin.EventSiteSlot, &TestEventSite);
    const xhost::TelemetryCall& End = Calls[1];
    EXPECT_EQ(End.Kind, xhost::TelemetryCall::EKind::End);
    // The end call carries the handle that the begin call produced, and that handle is what pairs
    // the two.
    EXPECT_EQ(End.Handle, Begin.Handle);
    EXPECT_EQ(End.Zero0, 0u);
    // The end call reports the header's own location, not the file and line given to the
    // constructor.
    EXPECT_EQ(End.SourceFile, "Intermediate/PreprocessedSource/XJobCore/Source/XBase/XTelemetry.h");
    EXPECT_EQ(End.SourceLine, 367u);
}

TEST_F(XTelemetryScopedEventTest, NoInterfaceMeansNoCalls)
{
    xhost::TelemetryRecorder Recorder;
    // This recorder is never installed. Its empty call list shows that the event touches no
    // interface while the global pointer is null.
    XTelemetry::TelemetryInterface.store(nullptr);
    {
        XTelemetryScopedEvent Event("Job.cpp", 24, &TestEventSite, "Name");
    }
    EXPECT_TRUE(Recorder.Calls().empty());
}

TEST_F(XTelemetryScopedEventTest, TheEndReadsTheInterfaceAnew)
{
    xhost::TelemetryRecorder First;
    xhost::TelemetryRecorder Second;
    XTelemetry::TelemetryInterface.store(const_cast<void*>(First.Interface()));
    {
        XTelemetryScopedEvent Event("Job.cpp", 24, &TestEventSite, "Name");
        // The interface is swapped mid-scope. The destructor reads the global again, so the end
        // goes to Second, and First keeps only the begin.
        XTelemetry::TelemetryInterface.store(const_cast<void*>(Second.Interface()));
    }
    ASSERT_EQ(First.Calls().size(), 1u);
    ASSERT_EQ(Second.Calls().size(), 1u);
    EXPECT_EQ(Second.Calls()[0].Kind, xhost::TelemetryCall::EKind::End);
}
} // namespace
