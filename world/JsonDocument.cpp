#include "JsonDocument.h"

#include "WorldFile.h"
#include "WorldFileSchema.h"

#include <cstring>
#include <string>
#include <vector>

namespace xworld
{
namespace
{
using Json = nlohmann::json;

/// A syntax error, or a number beyond the double range, as the parser reports it.
struct ParseFailure
{
    std::size_t Position; ///< bytes read when the parser stopped
    int Id;               ///< the parser's error id: 406 for a number overflow, else a syntax error
    std::string What;
};

/// Builds the document as the library's own parser does (a SAX handler keeps it linear: the library's
/// callback parser is many times slower on large files), and on the way refuses keys given twice and
/// nesting deeper than MaxWorldFileDepth, knowing the place of every value. With a schema it also
/// refuses, as each one starts, an unknown key, an array or object where the schema has none, and an
/// element past an array's length; the elements of an array too long are only counted, so what the
/// document holds stays in proportion to what the schema lets through.
class DocumentBuilder final : public nlohmann::json_sax<Json>
{
public:
    DocumentBuilder(Json& Root, const SchemaNode* Schema)
        : m_root(Root)
        , m_schema(Schema)
    {
    }

    bool null() override { return Add(Json(nullptr)); }
    bool boolean(bool Value) override { return Add(Json(Value)); }
    bool number_integer(number_integer_t Value) override { return Add(Json(Value)); }
    bool number_unsigned(number_unsigned_t Value) override { return Add(Json(Value)); }
    bool number_float(number_float_t Value, const string_t&) override { return Add(Json(Value)); }
    bool string(string_t& Value) override { return Add(Json(std::move(Value))); }
    bool binary(binary_t&) override { return true; } // JSON text holds none

    bool start_object(std::size_t) override { return Open(Json::value_t::object); }
    bool start_array(std::size_t) override { return Open(Json::value_t::array); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& Key) override
    {
        if (m_skipping)
        {
            return true;
        }
        Frame& Top = m_frames.back();
        if (Top.Schema != nullptr && FieldSchema(*Top.Schema, Key) == nullptr)
        {
            throw TextProblem{Path(), "unknown key " + QuotedExcerpt(Key) +
                                          " (known keys: " + std::string(Top.Schema->KnownKeys) + ")"};
        }
        if (Top.Container->contains(Key))
        {
            throw TextProblem{Path(), "key " + QuotedExcerpt(Key) + " appears twice"};
        }
        Top.Key = std::move(Key);
        return true;
    }

    bool parse_error(std::size_t Position, const std::string&, const nlohmann::detail::exception& Error) override
    {
        throw ParseFailure{Position, Error.id, Error.what()};
    }

    /// Where the value being parsed now would go.
    std::string PlaceOfNextValue() const { return m_frames.empty() ? "" : Path() + "/" + NextSegment(); }

private:
    struct Frame
    {
        Json* Container; ///< stays put: only the innermost open container grows
        std::string Segment;
        std::string Key;
        const SchemaNode* Schema; ///< what the container may hold; null: anything
    };

    static const SchemaNode* FieldSchema(const SchemaNode& Object, const std::string& Key)
    {
        for (const SchemaField& Field : Object.Fields)
        {
            if (Field.Key == Key)
            {
                return Field.Value;
            }
        }
        return nullptr;
    }

    /// The schema of the value that comes next; null when anything may come.
    const SchemaNode* NextSchema() const
    {
        if (m_frames.empty())
        {
            return m_schema;
        }
        const Frame& Top = m_frames.back();
        if (Top.Schema == nullptr)
        {
            return nullptr;
        }
        return Top.Schema->Kind == SchemaNode::Shape::Array ? Top.Schema->Element : FieldSchema(*Top.Schema, Top.Key);
    }

    static std::string EscapeKey(const std::string& Key)
    {
        constexpr std::size_t Shown = 64;
        std::string Out;
        for (const char C : std::string_view(Key).substr(0, Shown))
        {
            Out += C == '~' ? std::string("~0") : C == '/' ? std::string("~1") : std::string(1, C);
        }
        return Printable(Out) + (Key.size() > Shown ? "..." : "");
    }

    /// The segment of the value that comes next in the innermost open container.
    std::string NextSegment() const
    {
        const Frame& Top = m_frames.back();
        return Top.Container->is_array() ? std::to_string(Top.Container->size()) : EscapeKey(Top.Key);
    }

    std::string Path() const
    {
        std::string Out;
        for (std::size_t i = 1; i < m_frames.size(); ++i)
        {
            Out += "/" + m_frames[i].Segment;
        }
        return Out;
    }

    /// Puts Value where the innermost open container expects it.
    Json* Place(Json&& Value)
    {
        if (m_frames.empty())
        {
            m_root = std::move(Value);
            return &m_root;
        }
        Frame& Top = m_frames.back();
        if (Top.Container->is_array())
        {
            Json::array_t& Items = Top.Container->get_ref<Json::array_t&>();
            Items.push_back(std::move(Value));
            return &Items.back();
        }
        return &(Top.Container->get_ref<Json::object_t&>()[Top.Key] = std::move(Value));
    }

    /// False when the value that starts now lies past its array's length: from here on the array's
    /// elements are counted, not kept, or the array is refused at once.
    bool Admit()
    {
        if (m_frames.empty())
        {
            return true;
        }
        const Frame& Top = m_frames.back();
        if (Top.Schema == nullptr || Top.Schema->Kind != SchemaNode::Shape::Array ||
            Top.Container->size() < Top.Schema->MaxElements)
        {
            return true;
        }
        if (Top.Schema->TooMany == nullptr)
        {
            throw TextProblem{Path(), std::string(Top.Schema->Expected) + ", found an array"};
        }
        m_skipping = true;
        m_skippedElements = Top.Container->size();
        m_skippedDepth = 0;
        return false;
    }

    bool Add(Json&& Value)
    {
        if (m_skipping || !Admit())
        {
            m_skippedElements += m_skippedDepth == 0 ? 1 : 0;
            return true;
        }
        Place(std::move(Value));
        return true;
    }

    [[noreturn]] void FailNesting(const std::string& Place) const
    {
        throw TextProblem{Place,
                          "arrays and objects nest deeper than " + std::to_string(MaxWorldFileDepth) + " levels"};
    }

    bool Open(Json::value_t Type)
    {
        if (m_skipping || !Admit())
        {
            m_skippedElements += m_skippedDepth == 0 ? 1 : 0;
            if (m_frames.size() + ++m_skippedDepth > static_cast<std::size_t>(MaxWorldFileDepth))
            {
                FailNesting(Path());
            }
            return true;
        }
        std::string Segment = m_frames.empty() ? std::string() : NextSegment();
        if (m_frames.size() >= static_cast<std::size_t>(MaxWorldFileDepth))
        {
            FailNesting(Path() + "/" + Segment);
        }
        const SchemaNode* Schema = NextSchema();
        if (Schema != nullptr)
        {
            const bool bArray = Type == Json::value_t::array;
            const bool bFits =
                bArray ? Schema->Kind == SchemaNode::Shape::Array : Schema->Kind == SchemaNode::Shape::Object;
            if (!bFits)
            {
                const std::string Place = m_frames.empty() ? std::string() : Path() + "/" + Segment;
                throw TextProblem{Place,
                                  std::string(Schema->Expected) + (bArray ? ", found an array" : ", found an object")};
            }
        }
        Json* Container = Place(Json(Type));
        m_frames.push_back(Frame{Container, std::move(Segment), {}, Schema});
        return true;
    }

    bool Close()
    {
        if (m_skipping)
        {
            if (m_skippedDepth > 0)
            {
                --m_skippedDepth;
                return true;
            }
            throw TextProblem{Path(), m_frames.back().Schema->TooMany(m_skippedElements)};
        }
        m_frames.pop_back();
        return true;
    }

    Json& m_root;
    const SchemaNode* m_schema;
    std::vector<Frame> m_frames;
    // Counting the elements of an array past its length: how many so far, and how deep inside one.
    bool m_skipping = false;
    std::size_t m_skippedElements = 0;
    std::size_t m_skippedDepth = 0;
};

/// "line L, column C" of the byte at Offset (1-based lines, columns in bytes).
std::string LineAndColumn(std::string_view Text, std::size_t Offset)
{
    std::size_t Line = 1, Column = 1;
    for (std::size_t i = 0; i < Offset && i < Text.size(); ++i)
    {
        if (Text[i] == '\n')
        {
            ++Line;
            Column = 1;
        }
        else
        {
            ++Column;
        }
    }
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column);
}

/// The parser's message without its "[json.exception...] parse error at line L, column C: " prefix.
std::string SyntaxMessage(const std::string& What)
{
    std::string Message = What;
    const std::size_t Bracket = Message.find("] ");
    if (Message.rfind("[json.exception", 0) == 0 && Bracket != std::string::npos)
    {
        Message = Message.substr(Bracket + 2);
    }
    const std::size_t Colon = Message.find(": ");
    if (Message.rfind("parse error", 0) == 0 && Colon != std::string::npos)
    {
        Message = Message.substr(Colon + 2);
    }
    return Printable(Message);
}
} // namespace

std::string Printable(const std::string& Text)
{
    std::string Out;
    for (const char Character : Text)
    {
        const auto Byte = static_cast<unsigned char>(Character);
        if (Byte < 0x20 || Byte >= 0x7F)
        {
            static constexpr char Hex[] = "0123456789abcdef";
            Out += "\\x";
            Out += Hex[Byte >> 4];
            Out += Hex[Byte & 15];
        }
        else
        {
            Out += Character;
        }
    }
    return Out;
}

std::string Quoted(const std::string& Text)
{
    return Json(Text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string QuotedExcerpt(const std::string& Text)
{
    constexpr std::size_t Shown = 48;
    if (Text.size() <= Shown + 16)
    {
        return Quoted(Text);
    }
    std::string Out = Quoted(Text.substr(0, Shown));
    Out.insert(Out.size() - 1, "...");
    return Out + " (" + std::to_string(Text.size()) + " bytes)";
}

std::optional<TextProblem> ParseJsonDocument(std::string_view Text, Json& Root, const SchemaNode* Schema)
{
    // The parser takes a NUL byte for the end of the text; a world file holds none.
    if (const void* Nul = std::memchr(Text.data(), 0, Text.size()))
    {
        const auto Offset = static_cast<std::size_t>(static_cast<const char*>(Nul) - Text.data());
        return TextProblem{LineAndColumn(Text, Offset), "a NUL byte, which JSON text does not allow"};
    }
    DocumentBuilder Builder(Root, Schema);
    try
    {
        Json::sax_parse(Text.begin(), Text.end(), &Builder);
    }
    catch (const TextProblem& Problem)
    {
        return Problem;
    }
    catch (const ParseFailure& Error)
    {
        if (Error.Id == 406)
        {
            // A number beyond the double range; the parser names its text, the builder its place.
            std::string Message = SyntaxMessage(Error.What);
            const std::string Prefix = "number overflow parsing '";
            if (Message.rfind(Prefix, 0) == 0 && Message.size() > Prefix.size())
            {
                Message = "the number " + Message.substr(Prefix.size(), Message.size() - Prefix.size() - 1) +
                          " is not finite (beyond the double range)";
            }
            return TextProblem{Builder.PlaceOfNextValue(), std::move(Message)};
        }
        // Position counts from 1 at the first byte; the column names the byte the parser stopped at.
        const std::size_t Offset = Error.Position > 0 ? Error.Position - 1 : 0;
        return TextProblem{LineAndColumn(Text, Offset), SyntaxMessage(Error.What)};
    }
    return std::nullopt;
}
} // namespace xworld
