/*
 * Turns arbitrary bytes into text that is safe to print on one line. CharacterLength checks one
 * UTF-8 sequence at a time, following the UTF-8 rules for the allowed second byte. Displayable
 * walks the text with it and passes each well-formed, non-control character through unchanged.
 * Everything else goes through AppendEscaped as \xNN. Shortened cuts the text on a character
 * boundary before making it displayable, and Echoed rearranges Shortened's output so the quotes
 * close before the length note.
 */
#include "DisplayText.h"

namespace radiuscheck
{
namespace
{
// Writes the byte as lowercase hex from its high and low nibbles, so 0x1B becomes "\x1b".
void AppendEscaped(std::string& Out, unsigned char Byte)
{
    static constexpr char Hex[] = "0123456789abcdef";
    Out += "\\x";
    Out += Hex[Byte >> 4];
    Out += Hex[Byte & 15];
}

/// Length of the well-formed UTF-8 character at the start of Text, or 0.
std::size_t CharacterLength(std::string_view Text)
{
    // Text must be non-empty; Displayable only calls this with a suffix that starts at an index
    // below the size.
    const auto Byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char Lead = Byte(0);
    std::size_t Length = 0;
    unsigned Low = 0x80, High = 0xBF; // range of the second byte
    if (Lead < 0x80)
    {
        return 1;
    }
    if (Lead >= 0xC2 && Lead <= 0xDF)
    {
        Length = 2;
    }
    else if (Lead >= 0xE0 && Lead <= 0xEF)
    {
        Length = 3;
        Low = Lead == 0xE0 ? 0xA0 : 0x80;
        High = Lead == 0xED ? 0x9F : 0xBF; // no surrogates
    }
    else if (Lead >= 0xF0 && Lead <= 0xF4)
    {
        Length = 4;
        Low = Lead == 0xF0 ? 0x90 : 0x80;
        High = Lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
    {
        return 0;
    }
    // The size check comes before any byte past the lead is read, so a sequence truncated at the
    // end of the text yields 0 rather than a read past it.
    if (Text.size() < Length || Byte(1) < Low || Byte(1) > High)
    {
        return 0;
    }
    for (std::size_t i = 2; i < Length; ++i)
    {
        if ((Byte(i) & 0xC0) != 0x80)
        {
            return 0;
        }
    }
    return Length;
}
} // namespace

std::string Displayable(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();)
    {
        const auto Lead = static_cast<unsigned char>(Text[i]);
        const std::size_t Length = CharacterLength(Text.substr(i));
        // UTF-8 writes U+0080..U+009F as C2 80..C2 9F; these are well-formed but are control
        // characters, so both bytes are escaped.
        const bool bC1 = Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Text[i + 1]) < 0xA0;
        if (Length == 0 || Lead < 0x20 || Lead == 0x7F || bC1)
        {
            // Invalid bytes are escaped one at a time, and the scan resumes at the next byte, so a
            // bad lead cannot swallow a valid character after it.
            const std::size_t Escaped = bC1 ? 2 : 1;
            for (std::size_t k = 0; k < Escaped; ++k)
            {
                AppendEscaped(Out, static_cast<unsigned char>(Text[i + k]));
            }
            i += Escaped;
            continue;
        }
        Out.append(Text.substr(i, Length));
        i += Length;
    }
    return Out;
}

std::string Shortened(std::string_view Text, std::size_t MaxBytes)
{
    if (Text.size() <= MaxBytes)
    {
        return Displayable(Text);
    }
    std::size_t Cut = MaxBytes;
    // Text[Cut] exists because Text is longer than MaxBytes; stepping back over continuation bytes
    // leaves the cut before a character's lead, e.g. MaxBytes 5 with a two-byte character at bytes
    // 4..5 gives Cut 4.
    while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80)
    {
        --Cut; // not inside a character
    }
    return Displayable(Text.substr(0, Cut)) + "... (" + std::to_string(Text.size()) + " bytes)";
}

std::string Echoed(std::string_view Text)
{
    constexpr std::size_t MaxBytes = 64;
    std::string Out(1, '\'');
    if (Text.size() <= MaxBytes)
    {
        Out.append(Displayable(Text));
        Out.push_back('\'');
        return Out;
    }
    // "'abc...' (5000 bytes)": the quotes around what is shown, the length after them.
    const std::string Shown = Shortened(Text, MaxBytes);
    // Shown ends with "... (N bytes)"; rfind takes that appended note even if the shown text
    // itself contains "... (".
    const std::size_t Dots = Shown.rfind("... (");
    // Dots + 3 keeps the three dots inside the quotes: "abc... (5000 bytes)" becomes "'abc...'
    // (5000 bytes)".
    Out.append(Shown, 0, Dots + 3);
    Out.push_back('\'');
    Out.append(Shown, Dots + 3, std::string::npos);
    return Out;
}
} // namespace radiuscheck
