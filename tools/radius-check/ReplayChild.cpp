/*
 * Runs a captured job, or a host-side walk of one, in a forked child, so that a debug break, a
 * crash or an endless loop ends only the child. RunInChild creates a pipe and forks, and in the
 * child it points ChildPipe at the write end. The parent reads until end of file and then reaps
 * the child for its wait status. In a replay, PipeSink frames each job message as an 'M' record
 * the moment it is sent, and RunChild adds one 'O' record with the output once the job returns;
 * ParseRecords rebuilds both in the parent. ReplayInChild sorts the status into finished, stopped
 * at check, crashed or other exit, while WalkRefusalInChild returns the child's raw text only
 * after a clean exit.
 */
#include "ReplayChild.h"

#include "QueryExplanation.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace radiuscheck
{
namespace
{
// The child streams what the job leaves as records: 'M', a u32 length and a message as it arrives
// (the job may stop right after it); 'O' and the output list once the job returns.
int ChildPipe = -1;

// Loops because write may take fewer bytes than asked. It is used only in the child, where
// ChildPipe holds the pipe's write end (it stays -1 in the parent).
void WriteAll(const void* Bytes, std::size_t Size)
{
    const auto* Next = static_cast<const char*>(Bytes);
    while (Size > 0)
    {
        const ssize_t Written = write(ChildPipe, Next, Size);
        if (Written <= 0)
        {
            // An error or a zero-byte write ends the child with code 3, which ReplayInChild
            // reports as "the replay ended with exit code 3". _exit runs no atexit handlers and
            // flushes no stdio buffers copied from the parent.
            _exit(3);
        }
        Next += Written;
        Size -= static_cast<std::size_t>(Written);
    }
}

void PipeSink(const char* Text)
{
    // The length travels as four bytes in host order, and ParseRecords reads it back with memcpy
    // on the same machine. A message longer than a u32 can hold would wrap.
    const std::uint32_t Length = static_cast<std::uint32_t>(std::strlen(Text));
    // Sent at once and not batched, so a message survives when the job stops at a debug break
    // right after it.
    WriteAll("M", 1);
    WriteAll(&Length, sizeof(Length));
    WriteAll(Text, Length);
}

[[noreturn]] void RunChild(const xhost::LoadedModule& Module, const xhost::JobCapture& Capture)
{
    const xhost::ReplayMemory Memory(Capture);
    Module.InstallSink(&PipeSink);
    Module.JobEntry()(&Memory.Descriptor(), 1, 0);
    // Read only after the entry returns; Memory lives until _exit, so the output list is still
    // laid out.
    const auto Output = Memory.Output();
    // The 'O' record carries no length: everything after it, up to end of file, is the output, and
    // ParseRecords takes the rest of the stream.
    WriteAll("O", 1);
    WriteAll(Output.data(), Output.size());
    // Status 0 alone does not make a finished replay: ReplayInChild also checks the output's size.
    _exit(0);
}

// Unlike RunChild, this writes no record framing: the only bytes it ever sends are a refusal's
// text, and the parent returns them as they are.
[[noreturn]] void WalkInChild(const xhost::JobCapture& Capture, const xhost::RadiusQuery& Query)
{
    alarm(10); // a walk that never ends names nothing
    const xhost::ReplayMemory Memory(Capture);
    const XJobDescriptor& Descriptor = Memory.Descriptor();
    // With fewer than two IO entries there is nothing to walk, so the child ends cleanly with
    // nothing written, which the parent reads as no refusal.
    if (Descriptor.Header.NumIOEntries < 2)
    {
        _exit(0);
    }
    XJobDmaEntry Entries[2];
    // Copies the first two DMA entries out of UserData into a local array before reading their
    // fields.
    std::memcpy(static_cast<void*>(Entries), Descriptor.UserData, sizeof(Entries));
    // The first entry must point at room for at least one XOctreeManager. A negative matrix list
    // size would become a huge count once cast to size_t.
    if (Entries[0].DmaListAddress == 0 || Entries[0].DmaListSize < static_cast<std::int32_t>(sizeof(XOctreeManager)) ||
        Entries[1].DmaListSize < 0)
    {
        _exit(0);
    }
    // The addresses are used as pointers in this process, into the memory that Memory laid out.
    const auto* Manager = reinterpret_cast<const XOctreeManager*>(Entries[0].DmaListAddress);
    const auto* Matrices = reinterpret_cast<const XMatrix44*>(Entries[1].DmaListAddress);
    const std::size_t MatrixCount =
        Matrices == nullptr ? 0 : static_cast<std::size_t>(Entries[1].DmaListSize) / sizeof(XMatrix44);
    try
    {
        (void)xexplain::ExplainQuery(xhost::WorldInputs{Manager, std::span<const XMatrix44>(Matrices, MatrixCount)},
                                     Query);
    }
    catch (const std::invalid_argument& Refusal)
    {
        // Only std::invalid_argument counts as a refusal, and its text is the result. Any other
        // exception is swallowed and leaves the pipe empty.
        WriteAll(Refusal.what(), std::strlen(Refusal.what()));
    }
    catch (...)
    {
    }
    _exit(0);
}

// Stops at the first record it cannot read whole, or whose kind is unknown, and keeps the messages
// already read. For example, 'M', length 5, "hello", then 'O' and three bytes gives one message
// and a three-byte Output. An 'M' with fewer than four bytes after it falls to the final else and
// ends parsing.
void ParseRecords(const std::string& Bytes, ChildReplay& Result)
{
    std::size_t Position = 0;
    while (Position < Bytes.size())
    {
        const char Kind = Bytes[Position++];
        if (Kind == 'M' && Bytes.size() - Position >= 4)
        {
            std::uint32_t Length;
            std::memcpy(&Length, Bytes.data() + Position, 4);
            Position += 4;
            // The subtraction cannot wrap, because Position never passes Bytes.size() here.
            if (Bytes.size() - Position < Length)
            {
                break;
            }
            Result.Messages.push_back(Bytes.substr(Position, Length));
            Position += Length;
        }
        else if (Kind == 'O')
        {
            // When 'O' is the stream's last byte, Output ends up empty.
            Result.Output.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(Position), Bytes.end());
            break;
        }
        else
        {
            break;
        }
    }
}

/// What a child left: the bytes it wrote to its pipe and its wait status.
struct ChildEnd
{
    std::string Bytes;
    int Status = 0;
};

/// Runs Body (which must end the child with _exit) in a child process whose ChildPipe leads back here.
template <typename Function>
ChildEnd RunInChild(Function&& Body)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
    {
        throw std::runtime_error(std::string("cannot start the replay: ") + std::strerror(errno));
    }
    // Empties every stdio buffer before the fork, so the child starts with no pending output that
    // the parent also holds.
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child < 0)
    {
        close(Pipe[0]);
        close(Pipe[1]);
        throw std::runtime_error(std::string("cannot start the replay: ") + std::strerror(errno));
    }
    if (Child == 0)
    {
        close(Pipe[0]);
        ChildPipe = Pipe[1];
        // Body never returns here, so the child never reaches the parent's code below.
        Body();
    }
    // The parent must close its copy of the write end; otherwise read would never see end of file,
    // since an open writer would remain.
    close(Pipe[1]);
    ChildEnd End;
    char Buffer[65536];
    for (;;)
    {
        // Reads until end of file, which comes once the child has exited, crashed or been killed.
        // EINTR is retried; any other error stops reading and keeps what came so far.
        const ssize_t Got = read(Pipe[0], Buffer, sizeof(Buffer));
        if (Got > 0)
        {
            End.Bytes.append(Buffer, static_cast<std::size_t>(Got));
        }
        else if (Got == 0 || errno != EINTR)
        {
            break;
        }
    }
    close(Pipe[0]);
    // Retried on EINTR so the child is always reaped and its real status is read.
    while (waitpid(Child, &End.Status, 0) < 0 && errno == EINTR)
    {
    }
    return End;
}
} // namespace

ChildReplay ReplayInChild(const xhost::LoadedModule& Module, const xhost::JobCapture& Capture)
{
    // Validated before the fork, so a bad capture throws in the parent and no child is started.
    xhost::ValidateCapture(Capture);
    const ChildEnd End = RunInChild([&] { RunChild(Module, Capture); });
    const int Status = End.Status;

    ChildReplay Result;
    ParseRecords(End.Bytes, Result);
    // Both a clean exit and an output of exactly the captured size are needed. A clean exit with a
    // short output is not signalled, so it lands in the last branch as "the replay ended with exit
    // code 0".
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && Result.Output.size() == xhost::CapturedOutputSize())
    {
        Result.bFinished = true;
    }
    else if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTRAP)
    {
        Result.bStoppedAtCheck = true;
    }
    else if (WIFSIGNALED(Status))
    {
        Result.Ending = "the job crashed (signal " + std::to_string(WTERMSIG(Status)) + ")";
    }
    else
    {
        Result.Ending = "the replay ended with exit code " + std::to_string(WEXITSTATUS(Status));
    }
    return Result;
}

std::string WalkRefusalInChild(const xhost::JobCapture& Capture, const xhost::RadiusQuery& Query)
{
    try
    {
        // A crash, or the alarm's SIGALRM after ten seconds, leaves a signalled status, so only a
        // normal exit with status 0 returns the child's text.
        const ChildEnd End = RunInChild([&] { WalkInChild(Capture, Query); });
        // Only a walk that ended normally has said all it had to say.
        return WIFEXITED(End.Status) && WEXITSTATUS(End.Status) == 0 ? End.Bytes : "";
    }
    catch (const std::runtime_error&)
    {
        // RunInChild throws std::runtime_error only when the pipe or the fork fails.
        return ""; // no child to walk in: nothing named
    }
}
} // namespace radiuscheck
