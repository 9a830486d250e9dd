#include "TestSupport.h"

#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "MessageSinks.h"

namespace xtest
{
void InstallStderrSinkInProcess()
{
    const MessageSinkRecord Record{&xhost::StderrSink};
    XJobModule::SetMessageSink(&Record);
}

void RemoveSinkInProcess()
{
    const MessageSinkRecord Record{nullptr};
    XJobModule::SetMessageSink(&Record);
}
} // namespace xtest
