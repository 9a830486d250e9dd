#pragma once
// Parsing the JSON text of a world file into a document: syntax errors with a line and a column,
// keys given twice and too deep nesting refused while parsing, and numbers beyond the double range
// named by their place. Linear in the size of the text.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace xworld
{
/// Where (a JSON pointer, "line L, column C" or empty) and what is wrong with a text.
struct TextProblem
{
    std::string Place;
    std::string What;
};

struct SchemaNode;

/// Parses Text into Root; the first problem, or nothing. With a Schema, a value that cannot fit it is
/// refused as it starts (WorldFileSchema.h). Throws only std::bad_alloc.
std::optional<TextProblem> ParseJsonDocument(std::string_view Text, nlohmann::json& Root,
                                             const SchemaNode* Schema = nullptr);

/// Bytes that would garble a terminal shown as \xNN.
std::string Printable(const std::string& Text);

/// Text as a JSON string literal (ill-formed UTF-8 replaced).
std::string Quoted(const std::string& Text);

/// Quoted, cut to its first few dozen bytes with its length said when it is longer: for messages.
std::string QuotedExcerpt(const std::string& Text);
} // namespace xworld
