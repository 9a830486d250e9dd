// Reading world files. The JSON text is parsed in full first (syntax errors carry a line and a
// column; duplicate keys and too deep nesting are caught while parsing), then walked with every
// element's place in hand, so each type or range problem names the JSON pointer of the bad value.

#include "NumberText.h"
#include "WorldFile.h"
#include "WorldValidation.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <vector>

namespace xworld
{
namespace
{
using Json = nlohmann::json;

/// A problem found while reading; turned into a WorldFileError at the API.
struct ReadError
{
    std::string Place;
    std::string What;
};

[[noreturn]] void Fail(std::string Place, std::string What)
{
    throw ReadError{std::move(Place), std::move(What)};
}

/// Bytes that would garble a terminal shown as \xNN.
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

/// A value as a message shows what was found.
std::string Describe(const Json& Value)
{
    switch (Value.type())
    {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string:
    {
        std::string Text = Value.get_ref<const std::string&>();
        if (Text.size() > 24)
        {
            Text = Text.substr(0, 21) + "...";
        }
        return "the string " + Quoted(Text);
    }
    case Json::value_t::boolean: return Value.get<bool>() ? "true" : "false";
    case Json::value_t::null: return "null";
    default: return "the number " + Value.dump();
    }
}

[[noreturn]] void FailType(const std::string& Place, const std::string& Expected, const Json& Found)
{
    Fail(Place, "expected " + Expected + ", found " + Describe(Found));
}

/// An object whose keys are checked against the known ones.
class ObjectReader
{
public:
    ObjectReader(const Json& Value, std::string Place, std::initializer_list<const char*> Known)
        : m_value(Value)
        , m_place(std::move(Place))
    {
        if (!Value.is_object())
        {
            FailType(m_place, "an object", Value);
        }
        for (const auto& Item : Value.items())
        {
            bool bKnown = false;
            for (const char* Key : Known)
            {
                bKnown = bKnown || Item.key() == Key;
            }
            if (!bKnown)
            {
                std::string List;
                for (const char* Key : Known)
                {
                    List += (List.empty() ? "" : ", ") + std::string(Key);
                }
                Fail(m_place, "unknown key " + Quoted(Item.key()) + " (known keys: " + List + ")");
            }
        }
    }

    const Json* Find(const char* Key) const
    {
        const auto Found = m_value.find(Key);
        return Found == m_value.end() ? nullptr : &*Found;
    }

    const Json& Need(const char* Key) const
    {
        const Json* Value = Find(Key);
        if (Value == nullptr)
        {
            Fail(m_place, "missing key \"" + std::string(Key) + "\"");
        }
        return *Value;
    }

    std::string PlaceOf(const char* Key) const { return m_place + "/" + Key; }
    const std::string& Place() const { return m_place; }

private:
    const Json& m_value;
    std::string m_place;
};

const Json::array_t& NeedArray(const Json& Value, const std::string& Place)
{
    if (!Value.is_array())
    {
        FailType(Place, "an array", Value);
    }
    return Value.get_ref<const Json::array_t&>();
}

/// A number within the limits of world coordinates (MaxCoordinate).
double ReadNumber(const Json& Value, const std::string& Place)
{
    if (!Value.is_number())
    {
        FailType(Place, "a number", Value);
    }
    const double Number = Value.get<double>();
    std::string What = CoordinateProblem(Number);
    if (!What.empty())
    {
        Fail(Place, std::move(What));
    }
    return Number;
}

float ReadFloat(const Json& Value, const std::string& Place)
{
    return static_cast<float>(ReadNumber(Value, Place));
}

XVector3 ReadVector3(const Json& Value, const std::string& Place)
{
    if (!Value.is_array())
    {
        FailType(Place, "an array of 3 numbers [x, y, z]", Value);
    }
    if (Value.size() != 3)
    {
        Fail(Place, "expected 3 numbers [x, y, z], found " + std::to_string(Value.size()));
    }
    return XVector3{ReadFloat(Value[0], Place + "/0"), ReadFloat(Value[1], Place + "/1"),
                    ReadFloat(Value[2], Place + "/2")};
}

/// An integer token within Low .. High; What names it in the range message ("collision group").
std::int64_t ReadSigned(const Json& Value, const std::string& Place, std::int64_t Low, std::int64_t High,
                        const std::string& What)
{
    const auto OutOfRange = [&](const std::string& Text) {
        Fail(Place, What + " " + Text + " is outside " + std::to_string(Low) + " .. " + std::to_string(High));
    };
    if (Value.is_number_unsigned())
    {
        const std::uint64_t Number = Value.get<std::uint64_t>();
        if (Number > static_cast<std::uint64_t>(High))
        {
            OutOfRange(std::to_string(Number));
        }
        return static_cast<std::int64_t>(Number);
    }
    if (Value.is_number_integer())
    {
        const std::int64_t Number = Value.get<std::int64_t>();
        if (Number < Low || Number > High)
        {
            OutOfRange(std::to_string(Number));
        }
        return Number;
    }
    if (Value.is_number_float() && std::floor(Value.get<double>()) == Value.get<double>())
    {
        OutOfRange(Value.dump()); // a whole number too large for an integer token
    }
    FailType(Place, "an integer", Value);
}

/// An unsigned integer up to High; masks may also be written as hexadecimal strings ("0xff").
std::uint64_t ReadUnsigned(const Json& Value, const std::string& Place, std::uint64_t High, const std::string& What,
                           bool bHexStringAllowed)
{
    const auto OutOfRange = [&](const std::string& Text) {
        Fail(Place, What + " " + Text + " is outside 0 .. " + std::to_string(High));
    };
    if (Value.is_number_unsigned())
    {
        const std::uint64_t Number = Value.get<std::uint64_t>();
        if (Number > High)
        {
            OutOfRange(std::to_string(Number));
        }
        return Number;
    }
    if (Value.is_number_integer()) // only negative values land here
    {
        OutOfRange(std::to_string(Value.get<std::int64_t>()));
    }
    if (Value.is_number_float() && std::floor(Value.get<double>()) == Value.get<double>())
    {
        OutOfRange(Value.dump());
    }
    if (bHexStringAllowed && Value.is_string())
    {
        const std::string& Text = Value.get_ref<const std::string&>();
        std::uint64_t Number = 0;
        bool bValid = Text.size() > 2 && Text.size() <= 18 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
        for (std::size_t i = 2; bValid && i < Text.size(); ++i)
        {
            const char C = Text[i];
            const int Digit = C >= '0' && C <= '9' ? C - '0'
                              : C >= 'a' && C <= 'f' ? C - 'a' + 10
                              : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                     : -1;
            bValid = Digit >= 0;
            Number = Number * 16 + static_cast<std::uint64_t>(Digit < 0 ? 0 : Digit);
        }
        if (!bValid)
        {
            Fail(Place, "expected an integer or a hexadecimal string such as \"0xff\", found " + Describe(Value));
        }
        if (Number > High)
        {
            OutOfRange(Text);
        }
        return Number;
    }
    FailType(Place, bHexStringAllowed ? "an integer or a hexadecimal string such as \"0xff\"" : "an integer", Value);
}

std::string ReadString(const Json& Value, const std::string& Place)
{
    if (!Value.is_string())
    {
        FailType(Place, "a string", Value);
    }
    return Value.get<std::string>();
}

XCollisionGroupSetup ReadGroupSetup(const Json& Value, const std::string& Place)
{
    const Json::array_t& Rows = NeedArray(Value, Place);
    if (Rows.size() != static_cast<std::size_t>(CG_MAX))
    {
        Fail(Place, "expected 29 rows (one bit mask per collision group 0 .. 28), found " + std::to_string(Rows.size()));
    }
    XCollisionGroupSetup Setup{};
    for (std::size_t Row = 0; Row < Rows.size(); ++Row)
    {
        Setup.Rows[Row] = static_cast<UINT>(
            ReadUnsigned(Rows[Row], Place + "/" + std::to_string(Row), 0xFFFFFFFFu, "group row", true));
    }
    return Setup;
}

XMatrix44 ReadMatrix(const Json& Value, const std::string& Place)
{
    const auto WrongShape = [&] { Fail(Place, "expected 4 rows of 4 numbers, found " + Describe(Value)); };
    if (!Value.is_array() || Value.size() != 4)
    {
        WrongShape();
    }
    XMatrix44 Matrix{};
    for (std::size_t Row = 0; Row < 4; ++Row)
    {
        const Json& RowValue = Value[Row];
        const std::string RowPlace = Place + "/" + std::to_string(Row);
        if (!RowValue.is_array() || RowValue.size() != 4)
        {
            Fail(RowPlace, "expected a row of 4 numbers, found " + Describe(RowValue));
        }
        for (std::size_t Column = 0; Column < 4; ++Column)
        {
            Matrix.M[Row][Column] = ReadFloat(RowValue[Column], RowPlace + "/" + std::to_string(Column));
        }
    }
    return Matrix;
}

Component ReadComponent(const Json& Value, const std::string& Place)
{
    const ObjectReader Object(Value, Place, {"actor", "min", "max", "group", "owner", "channels"});
    Component Out;
    Out.Actor = ReadUnsigned(Object.Need("actor"), Object.PlaceOf("actor"), ~std::uint64_t{0}, "actor id", false);
    Out.Min = ReadVector3(Object.Need("min"), Object.PlaceOf("min"));
    Out.Max = ReadVector3(Object.Need("max"), Object.PlaceOf("max"));
    if (const Json* Group = Object.Find("group"))
    {
        Out.Group = static_cast<INT>(ReadSigned(*Group, Object.PlaceOf("group"), 0, MaxCollisionGroup, "collision group"));
    }
    if (const Json* Owner = Object.Find("owner"))
    {
        Out.OwnerId = ReadUnsigned(*Owner, Object.PlaceOf("owner"), ~std::uint64_t{0}, "owner id", false);
    }
    if (const Json* Channels = Object.Find("channels"))
    {
        Out.Channels = static_cast<UINT>(ReadUnsigned(*Channels, Object.PlaceOf("channels"), 0xFFFFFFFFu, "channel mask", true));
    }
    return Out;
}

Section ReadSection(const Json& Value, const std::string& Place)
{
    const ObjectReader Object(Value, Place, {"index", "name", "matrix", "translation", "rotation", "components"});
    Section Out;
    Out.Index = static_cast<INT>(ReadSigned(Object.Need("index"), Object.PlaceOf("index"), 0, MaxSections - 1, "section index"));
    if (const Json* Name = Object.Find("name"))
    {
        Out.Name = ReadString(*Name, Object.PlaceOf("name"));
    }
    const Json* Matrix = Object.Find("matrix");
    const Json* Translation = Object.Find("translation");
    const Json* Rotation = Object.Find("rotation");
    if (Matrix != nullptr && (Translation != nullptr || Rotation != nullptr))
    {
        Fail(Place, "a section takes either \"matrix\" or \"translation\" and \"rotation\", not both");
    }
    if (Matrix != nullptr)
    {
        Out.Placement.Matrix = ReadMatrix(*Matrix, Object.PlaceOf("matrix"));
    }
    if (Translation != nullptr)
    {
        Out.Placement.Translation = ReadVector3(*Translation, Object.PlaceOf("translation"));
    }
    if (Rotation != nullptr)
    {
        const ObjectReader RotationObject(*Rotation, Object.PlaceOf("rotation"), {"axis", "degrees"});
        xworld::Rotation Turn;
        Turn.Axis = ReadVector3(RotationObject.Need("axis"), RotationObject.PlaceOf("axis"));
        Turn.Degrees = ReadNumber(RotationObject.Need("degrees"), RotationObject.PlaceOf("degrees"));
        Out.Placement.Rotation = Turn;
    }
    if (const Json* Components = Object.Find("components"))
    {
        const std::string ComponentsPlace = Object.PlaceOf("components");
        const Json::array_t& Items = NeedArray(*Components, ComponentsPlace);
        if (Items.size() > MaxComponentsPerSection)
        {
            Fail(ComponentsPlace, std::to_string(Items.size()) + " components, at most " +
                                      std::to_string(MaxComponentsPerSection) + " per section");
        }
        Out.Components.reserve(Items.size());
        for (std::size_t Number = 0; Number < Items.size(); ++Number)
        {
            Out.Components.push_back(ReadComponent(Items[Number], ComponentsPlace + "/" + std::to_string(Number)));
        }
    }
    return Out;
}

World ReadWorld(const Json& Root)
{
    const ObjectReader Object(Root, "", {"version", "name", "description", "groups", "actors", "sections"});
    World Out;
    if (const Json* Version = Object.Find("version"))
    {
        if (!Version->is_number_integer() || Version->get<std::int64_t>() != 1)
        {
            Fail(Object.PlaceOf("version"), "this reader knows version 1 only, found " + Describe(*Version));
        }
    }
    if (const Json* Name = Object.Find("name"))
    {
        ReadString(*Name, Object.PlaceOf("name"));
    }
    if (const Json* Description = Object.Find("description"))
    {
        ReadString(*Description, Object.PlaceOf("description"));
    }
    if (const Json* Groups = Object.Find("groups"))
    {
        const ObjectReader GroupsObject(*Groups, Object.PlaceOf("groups"), {"primary", "secondary"});
        if (const Json* Primary = GroupsObject.Find("primary"))
        {
            Out.PrimaryGroups = ReadGroupSetup(*Primary, GroupsObject.PlaceOf("primary"));
        }
        if (const Json* Secondary = GroupsObject.Find("secondary"))
        {
            Out.SecondaryGroups = ReadGroupSetup(*Secondary, GroupsObject.PlaceOf("secondary"));
        }
    }
    if (const Json* Actors = Object.Find("actors"))
    {
        const std::string ActorsPlace = Object.PlaceOf("actors");
        const Json::array_t& Items = NeedArray(*Actors, ActorsPlace);
        std::map<QWORD, std::size_t> FirstPlace;
        for (std::size_t Number = 0; Number < Items.size(); ++Number)
        {
            const ObjectReader Actor(Items[Number], ActorsPlace + "/" + std::to_string(Number), {"id", "name"});
            const QWORD Id = ReadUnsigned(Actor.Need("id"), Actor.PlaceOf("id"), ~std::uint64_t{0}, "actor id", false);
            const auto [Earlier, bNew] = FirstPlace.emplace(Id, Number);
            if (!bNew)
            {
                Fail(Actor.PlaceOf("id"), "actor " + std::to_string(Id) + " is named twice (first at " + ActorsPlace +
                                              "/" + std::to_string(Earlier->second) + ")");
            }
            Out.ActorNames[Id] = ReadString(Actor.Need("name"), Actor.PlaceOf("name"));
        }
    }
    const std::string SectionsPlace = Object.PlaceOf("sections");
    const Json::array_t& Sections = NeedArray(Object.Need("sections"), SectionsPlace);
    if (Sections.size() > static_cast<std::size_t>(MaxSections))
    {
        Fail(SectionsPlace, std::to_string(Sections.size()) + " sections, at most " + std::to_string(MaxSections) + " allowed");
    }
    for (std::size_t Position = 0; Position < Sections.size(); ++Position)
    {
        Out.Sections.push_back(ReadSection(Sections[Position], SectionsPlace + "/" + std::to_string(Position)));
    }
    return Out;
}

/// A syntax error, or a number beyond the double range, as the parser reports it.
struct ParseFailure
{
    std::size_t Position; ///< bytes read when the parser stopped
    int Id;               ///< the parser's error id: 406 for a number overflow, else a syntax error
    std::string What;
};

/// Builds the document as the library's own parser does (a SAX handler keeps it linear: the library's
/// callback parser is many times slower on large files), and on the way refuses keys given twice and
/// nesting deeper than MaxWorldFileDepth, knowing the place of every value.
class DocumentBuilder final : public nlohmann::json_sax<Json>
{
public:
    explicit DocumentBuilder(Json& Root)
        : m_root(Root)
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
        Frame& Top = m_frames.back();
        if (Top.Container->contains(Key))
        {
            Fail(Path(), "key " + Quoted(Key) + " appears twice");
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
    };

    static std::string EscapeKey(const std::string& Key)
    {
        std::string Out;
        for (const char C : Key)
        {
            Out += C == '~' ? std::string("~0") : C == '/' ? std::string("~1") : std::string(1, C);
        }
        return Printable(Out);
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

    bool Add(Json&& Value)
    {
        Place(std::move(Value));
        return true;
    }

    bool Open(Json::value_t Type)
    {
        std::string Segment = m_frames.empty() ? std::string() : NextSegment();
        if (m_frames.size() >= static_cast<std::size_t>(MaxWorldFileDepth))
        {
            Fail(Path() + "/" + Segment, "arrays and objects nest deeper than " + std::to_string(MaxWorldFileDepth) + " levels");
        }
        Json* Container = Place(Json(Type));
        m_frames.push_back(Frame{Container, std::move(Segment), {}});
        return true;
    }

    bool Close()
    {
        m_frames.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Frame> m_frames;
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

WorldLoad Failure(const std::string& File, std::string Place, std::string What)
{
    WorldLoad Out;
    Out.Error = WorldFileError{File, std::move(Place), std::move(What)};
    return Out;
}
} // namespace

std::string WorldFileError::Message() const
{
    return File + ": " + (Place.empty() ? "" : Place + ": ") + What;
}

WorldLoad ParseWorld(std::string_view Text, const std::string& FileName)
{
    try
    {
        Json Root;
        DocumentBuilder Builder(Root);
        try
        {
            Json::sax_parse(Text.begin(), Text.end(), &Builder);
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
                return Failure(FileName, Builder.PlaceOfNextValue(), std::move(Message));
            }
            // Position counts from 1 at the first byte; the column names the byte the parser stopped at.
            const std::size_t Offset = Error.Position > 0 ? Error.Position - 1 : 0;
            return Failure(FileName, LineAndColumn(Text, Offset), SyntaxMessage(Error.What));
        }
        World Loaded = ReadWorld(Root);
        if (auto Problem = FindWorldProblem(Loaded))
        {
            return Failure(FileName, std::move(Problem->Place), std::move(Problem->What));
        }
        WorldLoad Out;
        Out.Loaded = std::move(Loaded);
        return Out;
    }
    catch (const ReadError& Error)
    {
        return Failure(FileName, Error.Place, Error.What);
    }
    catch (const std::bad_alloc&)
    {
        return Failure(FileName, "", "out of memory while reading the world");
    }
    catch (const std::exception& Error)
    {
        return Failure(FileName, "", "cannot read the world: " + Printable(Error.what()));
    }
}

WorldLoad LoadWorldFile(const std::string& Path)
{
    try
    {
        std::error_code Code;
        if (std::filesystem::is_directory(Path, Code))
        {
            return Failure(Path, "", "cannot read: it is a directory");
        }
        std::FILE* File = std::fopen(Path.c_str(), "rb");
        if (File == nullptr)
        {
            return Failure(Path, "", std::string("cannot open: ") + std::strerror(errno));
        }
        std::string Text;
        char Buffer[1 << 16];
        bool bTooLarge = false;
        for (std::size_t Read; (Read = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0;)
        {
            if (Text.size() + Read > MaxWorldFileBytes)
            {
                bTooLarge = true;
                break;
            }
            Text.append(Buffer, Read);
        }
        const bool bReadError = std::ferror(File) != 0;
        std::fclose(File);
        if (bTooLarge)
        {
            return Failure(Path, "", "the file is larger than " + std::to_string(MaxWorldFileBytes >> 20) + " MiB");
        }
        if (bReadError)
        {
            return Failure(Path, "", "cannot read the file");
        }
        return ParseWorld(Text, Path);
    }
    catch (const std::bad_alloc&)
    {
        return Failure(Path, "", "out of memory while reading the file");
    }
    catch (const std::exception& Error)
    {
        return Failure(Path, "", "cannot read: " + Printable(Error.what()));
    }
}
} // namespace xworld
