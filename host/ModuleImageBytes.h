#pragma once
// Reading an untrusted module file's bytes for the file checks: ranges are checked before they are
// read, offset + size never wraps, and a read that would leave the bytes throws instead.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace xhost::image
{
using Bytes = std::span<const std::uint8_t>;

/// Offset + Size, or nothing when the sum does not fit in 64 bits.
inline std::optional<std::uint64_t> EndOf(std::uint64_t Offset, std::uint64_t Size)
{
    if (Size > UINT64_MAX - Offset)
    {
        return std::nullopt;
    }
    return Offset + Size;
}

/// Whether [Offset, Offset + Size) lies inside Image.
inline bool Holds(Bytes Image, std::uint64_t Offset, std::uint64_t Size)
{
    const std::optional<std::uint64_t> End = EndOf(Offset, Size);
    return End.has_value() && *End <= Image.size();
}

/// Why [Offset, Offset + Size), which the message calls What, is not inside Image; nothing when it is.
inline std::optional<std::string> RangeProblem(Bytes Image, const std::string& What, std::uint64_t Offset,
                                               std::uint64_t Size)
{
    const std::optional<std::uint64_t> End = EndOf(Offset, Size);
    if (!End)
    {
        return What + " lies past the end of any file: offset " + std::to_string(Offset) + " + size " +
               std::to_string(Size) + " overflows 64 bits";
    }
    if (*End > Image.size())
    {
        return "the file is cut short: " + What + " ends at byte " + std::to_string(*End) + " of " +
               std::to_string(Image.size());
    }
    return std::nullopt;
}

/// The unsigned little-endian number of sizeof(T) bytes at Offset. Callers check ranges first; a
/// read outside Image is a fault of the check, which throws rather than read foreign memory.
template <typename T>
T Read(Bytes Image, std::uint64_t Offset)
{
    if (!Holds(Image, Offset, sizeof(T)))
    {
        throw std::logic_error("the module file check read outside the file's bytes");
    }
    T Value = 0;
    for (std::uint64_t Byte = 0; Byte < sizeof(T); ++Byte)
    {
        Value = static_cast<T>(Value | static_cast<T>(static_cast<T>(Image[Offset + Byte]) << (8 * Byte)));
    }
    return Value;
}

/// Value as "0x" and lower-case hexadecimal digits.
inline std::string Hex(std::uint64_t Value)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Text;
    do
    {
        Text.insert(Text.begin(), Digits[Value % 16]);
        Value /= 16;
    } while (Value != 0);
    return "0x" + Text;
}
} // namespace xhost::image
