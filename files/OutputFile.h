#pragma once
// One writer for every file the project writes.
//
// A regular file, or a missing one in an existing folder, is written whole or not at all: the bytes
// go to a temporary file beside it, which replaces it only on Commit (keeping its permission bits).
// A symbolic link is followed to its final target, which is what gets replaced; the link stays.
// Anything else that exists (a device, a FIFO) is written in place, with every write error reported.

#include <stdexcept>
#include <string>
#include <string_view>

namespace xfiles
{
/// The path cannot name an output file: it is a folder, or its folder does not exist. The user's
/// mistake. The message is one line: "<path>: cannot write: <reason>".
class OutputPathError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The file could not be written: permission, a full disk, a device that refuses writes. The message
/// is one line: "<path>: cannot write: <the system's reason>".
class WriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// An output opened for writing in pieces: Write any number of times, then Commit. Destroyed without
/// a successful Commit, a regular file's target is left as it was and the temporary file is removed.
/// After a failure every later Write or Commit throws the same error again.
class OutputFile
{
public:
    /// Opens Path. Throws OutputPathError or WriteError. Opening a FIFO waits for its reader.
    explicit OutputFile(std::string Path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Appends Bytes (buffered). Throws WriteError.
    void Write(std::string_view Bytes);
    /// Writes what is buffered and finishes: a regular file is synced, closed and renamed over its
    /// target. Throws WriteError; nothing may be written after it.
    void Commit();

    /// The path as given.
    const std::string& Path() const { return m_path; }
    /// True for a device, FIFO or other node written in place (no temporary file).
    bool WritesInPlace() const { return m_temporary.empty(); }

private:
    void Flush();
    [[noreturn]] void Fail(const std::string& Reason);
    void ThrowIfFailed() const;

    std::string m_path;
    std::string m_target;    ///< the final target, symbolic links followed
    std::string m_temporary; ///< the temporary file beside the target; empty when written in place
    int m_descriptor = -1;
    std::string m_buffer;
    std::string m_failure; ///< the first failure's message
    bool m_committed = false;
};

/// Writes Bytes to Path through one OutputFile. Throws OutputPathError or WriteError.
void WriteWholeFile(const std::string& Path, std::string_view Bytes);
} // namespace xfiles
