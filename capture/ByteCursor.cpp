/*
 * Writes fixed-width integers low byte first and reads them back the same way, with every read
 * going through Bytes so one bounds check covers U8, U32, U64 and Text.
 */
#include "ByteCursor.h"

namespace xcapture
{
void ByteWriter::U32(std::uint32_t Value)
{
    // Low byte first: 0x04030201 is written as 01 02 03 04.
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        U8(static_cast<std::uint8_t>(Value >> Shift));
    }
}

void ByteWriter::U64(std::uint64_t Value)
{
    for (int Shift = 0; Shift < 64; Shift += 8)
    {
        U8(static_cast<std::uint8_t>(Value >> Shift));
    }
}

void ByteWriter::Text(std::string_view Value)
{
    U32(static_cast<std::uint32_t>(Value.size()));
    Bytes(Value);
}

std::string_view ByteReader::Bytes(std::uint64_t Size)
{
    // Comparing in 64 bits before the cast lets a size read from a file exceed size_t without
    // wrapping; the message gives the shortfall.
    if (Size > Left())
    {
        throw TruncatedError("ends " + std::to_string(Size - Left()) + " bytes early");
    }
    const std::string_view Result = m_bytes.substr(m_position, static_cast<std::size_t>(Size));
    m_position += static_cast<std::size_t>(Size);
    return Result;
}

std::uint8_t ByteReader::U8()
{
    return static_cast<std::uint8_t>(Bytes(1)[0]);
}

std::uint32_t ByteReader::U32()
{
    const std::string_view Raw = Bytes(4);
    std::uint32_t Value = 0;
    for (int Index = 3; Index >= 0; --Index)
    {
        // Walks from the last byte down, so 01 02 03 04 reads as 0x04030201.
        Value = (Value << 8) | static_cast<std::uint8_t>(Raw[static_cast<std::size_t>(Index)]);
    }
    return Value;
}

std::uint64_t ByteReader::U64()
{
    const std::string_view Raw = Bytes(8);
    std::uint64_t Value = 0;
    for (int Index = 7; Index >= 0; --Index)
    {
        Value = (Value << 8) | static_cast<std::uint8_t>(Raw[static_cast<std::size_t>(Index)]);
    }
    return Value;
}

std::string_view ByteReader::Text()
{
    return Bytes(U32());
}
} // namespace xcapture
