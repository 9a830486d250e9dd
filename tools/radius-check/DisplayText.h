#pragma once
// Text from the user or from a world file as the tool shows it: control characters (C0, DEL, C1)
// and bytes that are not UTF-8 written as \xNN, so a message stays one line and nothing reaches the
// terminal as an escape sequence; long values cut to a readable length.

#include <cstddef>
#include <string>
#include <string_view>

namespace radiuscheck
{
/// Text with every control character and every byte outside well-formed UTF-8 written as \xNN
/// (a C1 character as the \xNN of its two bytes).
std::string Displayable(std::string_view Text);

/// Displayable of at most MaxBytes of Text (cut on a character boundary), with "..." and the full
/// length said when Text is longer.
std::string Shortened(std::string_view Text, std::size_t MaxBytes);

/// A value the user gave, as a message echoes it: in single quotes, Shortened to 64 bytes
/// ("'1234...' (5000 bytes)").
std::string Echoed(std::string_view Text);
} // namespace radiuscheck
