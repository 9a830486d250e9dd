/*
 * OutputFile drives the native layer: the constructor picks writing in place or into a temporary
 * file, Write gathers bytes in a 64 KiB buffer that Flush hands to WriteAll, and Commit flushes,
 * syncs a temporary, closes and renames it. Every failure goes through Fail, whose stored message
 * makes each later Write or Commit throw again.
 */
#include "OutputFile.h"

#include "NativeFile.h"

#include <utility>

namespace xfiles
{
namespace
{
/// Pieces are gathered up to this size before each system write.
constexpr std::size_t BufferBytes = std::size_t{64} << 10;
} // namespace

OutputFile::OutputFile(std::string Path)
    : m_path(std::move(Path))
{
    if (m_path.empty())
    {
        throw OutputPathError("cannot write: no file named");
    }
    const native::Target Where = native::FindTarget(m_path);
    m_target = Where.Path;
    if (Where.Kind == native::Target::EKind::InPlace)
    {
        m_descriptor = native::OpenInPlace(Where, m_path);
    }
    else
    {
        m_descriptor = native::CreateTemporaryBeside(Where, m_path, m_temporary);
    }
    m_buffer.reserve(BufferBytes);
}

OutputFile::~OutputFile()
{
    if (m_descriptor >= 0)
    {
        native::Close(m_descriptor);
    }
    // An uncommitted temporary, including one whose rename failed, is removed, leaving the target
    // untouched.
    if (!m_committed && !m_temporary.empty())
    {
        native::Remove(m_temporary);
    }
}

void OutputFile::Write(std::string_view Bytes)
{
    ThrowIfFailed();
    if (m_committed)
    {
        Fail("written after it was finished");
    }
    // With 60 KiB buffered and 10 KiB arriving, the buffer is flushed first so the bytes keep
    // their order.
    if (m_buffer.size() + Bytes.size() > BufferBytes)
    {
        Flush();
    }
    // A piece of 64 KiB or more goes straight to the descriptor after the flush, without being
    // copied into the buffer.
    if (Bytes.size() >= BufferBytes)
    {
        const std::string Reason = native::WriteAll(m_descriptor, Bytes.data(), Bytes.size());
        if (!Reason.empty())
        {
            Fail(Reason);
        }
        return;
    }
    m_buffer.append(Bytes);
}

void OutputFile::Commit()
{
    ThrowIfFailed();
    if (m_committed)
    {
        return;
    }
    Flush();
    if (!m_temporary.empty())
    {
        const std::string Reason = native::Sync(m_descriptor);
        if (!Reason.empty())
        {
            Fail(Reason);
        }
    }
    // The descriptor is set to -1 before closing, so the destructor never closes it a second time,
    // even when Close fails.
    const std::string Closed = native::Close(std::exchange(m_descriptor, -1));
    if (!Closed.empty())
    {
        Fail(Closed);
    }
    if (!m_temporary.empty())
    {
        const std::string Reason = native::Replace(m_temporary, m_target);
        if (!Reason.empty())
        {
            Fail(Reason);
        }
    }
    m_committed = true;
}

void OutputFile::Flush()
{
    if (m_buffer.empty())
    {
        return;
    }
    const std::string Reason = native::WriteAll(m_descriptor, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (!Reason.empty())
    {
        Fail(Reason);
    }
}

void OutputFile::Fail(const std::string& Reason)
{
    // Stored before throwing, so ThrowIfFailed repeats this exact message on every later call.
    m_failure = m_path + ": cannot write: " + Reason;
    throw WriteError(m_failure);
}

void OutputFile::ThrowIfFailed() const
{
    if (!m_failure.empty())
    {
        throw WriteError(m_failure);
    }
}

void WriteWholeFile(const std::string& Path, std::string_view Bytes)
{
    OutputFile File(Path);
    File.Write(Bytes);
    File.Commit();
}
} // namespace xfiles
