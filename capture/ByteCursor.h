#pragma once
// Little-endian values into a byte string, and out of one with every read checked against what is
// left, so a reader never looks past its input whatever the sizes in it say.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xcapture
{
/// A read past the end of the bytes.
class TruncatedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter
{
public:
    void U8(std::uint8_t Value) { m_bytes += static_cast<char>(Value); }
    void U32(std::uint32_t Value);
    void U64(std::uint64_t Value);
    void Bytes(std::string_view Value) { m_bytes += Value; }
    /// A u32 length, then the bytes.
    void Text(std::string_view Value);

    std::string& Result() { return m_bytes; }

private:
    std::string m_bytes;
};

class ByteReader
{
public:
    explicit ByteReader(std::string_view Bytes)
        : m_bytes(Bytes)
    {
    }

    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    /// The next Size bytes; throws TruncatedError when fewer are left.
    std::string_view Bytes(std::uint64_t Size);
    std::string_view Text();

    std::size_t Left() const { return m_bytes.size() - m_position; }
    std::size_t Position() const { return m_position; }

private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
};
} // namespace xcapture
