// Reading world files. The JSON text is parsed in full first (JsonDocument.h), refusing on the way
// whatever does not fit the file's shape (WorldFileSchema.h), then walked with every element's place
// in hand, so each type or range problem names the JSON pointer of the bad value.

#include "JsonDocument.h"
#include "NumberText.h"
#include "WorldFile.h"
#include "WorldFileSchema.h"
#include "WorldValidation.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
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
    // The JSON pointer of the bad value, or of the object itself when a key is missing or unknown;
    // the root object's place is the empty string.
    std::string Place;
    std::string What;
};

// Every reader below either returns a good value or ends here; ParseWorld catches the ReadError
// and turns it into a WorldFileError.
[[noreturn]] void Fail(std::string Place, std::string What)
{
    throw ReadError{std::move(Place), std::move(What)};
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
        // Copied so that it can be cut: a 30-character string becomes its first 21 characters plus
        // "...", 24 in all, so a message stays short whatever the file holds.
        std::string Text = Value.get_ref<const std::string&>();
        if (Text.size() > 24)
        {
            Text = Text.substr(0, 21) + "...";
        }
        return "the string " + Quoted(Text);
    }
    case Json::value_t::boolean: return Value.get<bool>() ? "true" : "false";
    case Json::value_t::null: return "null";
    // The remaining kinds, the numbers among them; dump writes the value as JSON text, so 2.5
    // shows as "the number 2.5".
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
    // Holds Value by reference, so the document must outlive the reader, as it does while
    // ParseWorld keeps Root alive. A value that is not an object fails first; after that, the
    // first key not in Known fails, naming every known key.
    ObjectReader(const Json& Value, std::string Place, std::span<const std::string_view> Known)
        : m_value(Value)
        , m_place(std::move(Place))
    {
        if (!Value.is_object())
        {
            FailType(m_place, "an object", Value);
        }
        // The parser has refused unknown keys already when it had the schema; this holds the walk to
        // the same keys whatever parsed the document.
        for (const auto& Item : Value.items())
        {
            bool bKnown = false;
            // A plain scan is enough: no key list here has more than six keys.
            for (const std::string_view Key : Known)
            {
                bKnown = bKnown || Item.key() == Key;
            }
            if (!bKnown)
            {
                Fail(m_place, "unknown key " + QuotedExcerpt(Item.key()) + " (known keys: " + KeyList(Known) + ")");
            }
        }
    }

    // Null when Key is absent; the pointer points into the document and stays valid while the
    // document does.
    const Json* Find(const char* Key) const
    {
        const auto Found = m_value.find(Key);
        return Found == m_value.end() ? nullptr : &*Found;
    }

    // A missing key is reported at the object's own place, since the key has no place of its own.
    const Json& Need(const char* Key) const
    {
        const Json* Value = Find(Key);
        if (Value == nullptr)
        {
            Fail(m_place, "missing key \"" + std::string(Key) + "\"");
        }
        return *Value;
    }

    // Keys are joined without JSON pointer escaping; none of the known keys holds a '~' or a '/'.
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
    // get<double> also converts integer tokens, so "5" and "5.0" both read as 5; a non-empty text
    // from CoordinateProblem is the range message.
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
    // Narrowed only after the range check on the double, so the float is the nearest float to a
    // number already within MaxCoordinate.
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
    // Each coordinate gets its own place, so a bad y in "min" is reported at ".../min/1".
    return XVector3{ReadFloat(Value[0], Place + "/0"), ReadFloat(Value[1], Place + "/1"),
                    ReadFloat(Value[2], Place + "/2")};
}

/// A number written with a point or an exponent whose value is whole ("1.0", "2e3").
bool IsWholeFloat(const Json& Value)
{
    // is_number_float holds only for tokens written with a point or an exponent; "2e3" reads as
    // 2000, which floors to itself, while 1.5 does not.
    return Value.is_number_float() && std::floor(Value.get<double>()) == Value.get<double>();
}

/// "1.0" where an integer goes: the value would do, the way it is written would not.
[[noreturn]] void FailFraction(const std::string& Place, const Json& Value)
{
    Fail(Place, "expected an integer written without a fraction part or exponent, found the number " + Value.dump());
}

/// An integer token within Low .. High; What names it in the range message ("collision group").
std::int64_t ReadSigned(const Json& Value, const std::string& Place, std::int64_t Low, std::int64_t High,
                        const std::string& What)
{
    // Fail throws, so this never returns and the line after each of its calls is never reached.
    const auto OutOfRange = [&](const std::string& Text) {
        Fail(Place, What + " " + Text + " is outside " + std::to_string(Low) + " .. " + std::to_string(High));
    };
    // Compared as unsigned, so a token above the signed 64-bit range is still reported as out of
    // range and does not wrap to a negative value.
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
    // A whole float that would fit, such as 3.0 for a group, is refused for how it is written;
    // with High 28 the test "< 29.0" also lets 28.0 count as fitting. One that would not fit, such
    // as 1e30, is reported as out of range.
    if (IsWholeFloat(Value))
    {
        const double Number = Value.get<double>();
        if (Number >= static_cast<double>(Low) && Number < static_cast<double>(High) + 1.0)
        {
            FailFraction(Place, Value);
        }
        OutOfRange(Value.dump()); // a whole number too large for an integer token
    }
    // Strings, booleans, null, containers and fractional floats such as 2.5 all end here with the
    // type message.
    FailType(Place, "an integer", Value);
}

/// An unsigned integer up to High; masks may also be written as hexadecimal strings ("0xff").
std::uint64_t ReadUnsigned(const Json& Value, const std::string& Place, std::uint64_t High, const std::string& What,
                           bool bHexStringAllowed)
{
    // Mirrors ReadSigned with a floor of 0, adding hexadecimal strings for masks.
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
    if (Value.is_number_integer()) // only negative values and -0 land here
    {
        const std::int64_t Number = Value.get<std::int64_t>();
        // "-0" is held as a signed zero and accepted as 0; any other negative integer is out of
        // range.
        if (Number == 0)
        {
            return 0;
        }
        OutOfRange(std::to_string(Number));
    }
    if (IsWholeFloat(Value))
    {
        const double Number = Value.get<double>();
        if (Number >= 0.0 && Number < static_cast<double>(High) + 1.0)
        {
            FailFraction(Place, Value);
        }
        OutOfRange(Value.dump());
    }
    if (bHexStringAllowed && Value.is_string())
    {
        const std::string& Text = Value.get_ref<const std::string&>();
        std::uint64_t Number = 0;
        // From 3 to 18 characters: "0x" and then 1 to 16 digits, so the value cannot overflow 64
        // bits; "0x" alone is refused.
        bool bValid = Text.size() > 2 && Text.size() <= 18 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
        for (std::size_t i = 2; bValid && i < Text.size(); ++i)
        {
            const char C = Text[i];
            const int Digit = C >= '0' && C <= '9'   ? C - '0'
                              : C >= 'a' && C <= 'f' ? C - 'a' + 10
                              : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                     : -1;
            bValid = Digit >= 0;
            // A bad digit adds 0 and ends the loop through bValid; the partial Number is then
            // never used.
            Number = Number * 16 + static_cast<std::uint64_t>(Digit < 0 ? 0 : Digit);
        }
        if (!bValid)
        {
            Fail(Place, "expected an integer or a hexadecimal string such as \"0xff\", found " + Describe(Value));
        }
        // The range is checked on the value, but the message quotes the text as written: for a
        // 32-bit mask, "0x100000000" is out of range.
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
        Fail(Place,
             "expected 29 rows (one bit mask per collision group 0 .. 28), found " + std::to_string(Rows.size()));
    }
    XCollisionGroupSetup Setup{};
    for (std::size_t Row = 0; Row < Rows.size(); ++Row)
    {
        // The 0xFFFFFFFF cap keeps each row within 32 bits before the cast, and every row is read
        // as a mask that may be a hexadecimal string.
        Setup.Rows[Row] = static_cast<UINT>(
            ReadUnsigned(Rows[Row], Place + "/" + std::to_string(Row), 0xFFFFFFFFu, "group row", true));
    }
    return Setup;
}

XMatrix44 ReadMatrix(const Json& Value, const std::string& Place)
{
    // Describes the whole value without a count, so a matrix with 3 rows fails as "expected 4 rows
    // of 4 numbers, found an array".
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
        // Each row's shape is checked before its numbers, so a short row fails at the row's place,
        // not at a missing column.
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
    const ObjectReader Object(Value, Place, ComponentKeys);
    Component Out;
    // Actor and owner ids take the full 64-bit range with no hexadecimal form; any of the three
    // optional keys that is absent leaves Out's default value in place.
    Out.Actor = ReadUnsigned(Object.Need("actor"), Object.PlaceOf("actor"), ~std::uint64_t{0}, "actor id", false);
    Out.Min = ReadVector3(Object.Need("min"), Object.PlaceOf("min"));
    Out.Max = ReadVector3(Object.Need("max"), Object.PlaceOf("max"));
    if (const Json* Group = Object.Find("group"))
    {
        Out.Group =
            static_cast<INT>(ReadSigned(*Group, Object.PlaceOf("group"), 0, MaxCollisionGroup, "collision group"));
    }
    if (const Json* Owner = Object.Find("owner"))
    {
        Out.OwnerId = ReadUnsigned(*Owner, Object.PlaceOf("owner"), ~std::uint64_t{0}, "owner id", false);
    }
    if (const Json* Channels = Object.Find("channels"))
    {
        Out.Channels =
            static_cast<UINT>(ReadUnsigned(*Channels, Object.PlaceOf("channels"), 0xFFFFFFFFu, "channel mask", true));
    }
    return Out;
}

Section ReadSection(const Json& Value, const std::string& Place)
{
    const ObjectReader Object(Value, Place, SectionKeys);
    Section Out;
    Out.Index = static_cast<INT>(
        ReadSigned(Object.Need("index"), Object.PlaceOf("index"), 0, MaxSections - 1, "section index"));
    if (const Json* Name = Object.Find("name"))
    {
        Out.Name = ReadString(*Name, Object.PlaceOf("name"));
    }
    const Json* Matrix = Object.Find("matrix");
    const Json* Translation = Object.Find("translation");
    const Json* Rotation = Object.Find("rotation");
    // "matrix" excludes both of the others, but "translation" and "rotation" may each stand alone
    // or together.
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
        const ObjectReader RotationObject(*Rotation, Object.PlaceOf("rotation"), RotationKeys);
        // Qualified because the local pointer named Rotation hides the type's name in this scope.
        xworld::Rotation Turn;
        Turn.Axis = ReadVector3(RotationObject.Need("axis"), RotationObject.PlaceOf("axis"));
        Turn.Degrees = ReadNumber(RotationObject.Need("degrees"), RotationObject.PlaceOf("degrees"));
        Out.Placement.Rotation = Turn;
    }
    if (const Json* Components = Object.Find("components"))
    {
        const std::string ComponentsPlace = Object.PlaceOf("components");
        const Json::array_t& Items = NeedArray(*Components, ComponentsPlace);
        // Checked before reserve so an oversized array reserves nothing; the parser's schema holds
        // the same limit, and this keeps it whatever parsed the document.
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
    const ObjectReader Object(Root, "", WorldKeys);
    World Out;
    // The version may be left out; when given, it must be an integer token equal to 1, so "1.0"
    // and "2" are both refused with the same message.
    if (const Json* Version = Object.Find("version"))
    {
        if (!Version->is_number_integer() || Version->get<std::int64_t>() != 1)
        {
            Fail(Object.PlaceOf("version"), "this reader knows version 1 only, found " + Describe(*Version));
        }
    }
    if (const Json* Name = Object.Find("name"))
    {
        // Name and description are checked to be strings, but their values are dropped: nothing
        // here stores them in Out.
        ReadString(*Name, Object.PlaceOf("name"));
    }
    if (const Json* Description = Object.Find("description"))
    {
        ReadString(*Description, Object.PlaceOf("description"));
    }
    if (const Json* Groups = Object.Find("groups"))
    {
        const ObjectReader GroupsObject(*Groups, Object.PlaceOf("groups"), GroupsKeys);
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
        // Keeps each id's first position, so that a duplicate can point back to it: equal ids at
        // /actors/0 and /actors/3 fail at "/actors/3/id" with "first at /actors/0".
        std::map<QWORD, std::size_t> FirstPlace;
        for (std::size_t Number = 0; Number < Items.size(); ++Number)
        {
            const ObjectReader Actor(Items[Number], ActorsPlace + "/" + std::to_string(Number), ActorKeys);
            const QWORD Id = ReadUnsigned(Actor.Need("id"), Actor.PlaceOf("id"), ~std::uint64_t{0}, "actor id", false);
            const auto [Earlier, bNew] = FirstPlace.emplace(Id, Number);
            if (!bNew)
            {
                Fail(Actor.PlaceOf("id"), "actor " + std::to_string(Id) + " is named twice (first at " + ActorsPlace +
                                              "/" + std::to_string(Earlier->second) + ")");
            }
            // The name is read after the duplicate check, so a repeated id is reported even when
            // its name is also bad.
            Out.ActorNames[Id] = ReadString(Actor.Need("name"), Actor.PlaceOf("name"));
        }
    }
    const std::string SectionsPlace = Object.PlaceOf("sections");
    // The one required key: a file without it fails at the root's empty place, as "File: missing
    // key \"sections\"".
    const Json::array_t& Sections = NeedArray(Object.Need("sections"), SectionsPlace);
    // The count is checked before any section is read, so an oversized array reports its size
    // rather than an error deep inside it.
    if (Sections.size() > static_cast<std::size_t>(MaxSections))
    {
        Fail(SectionsPlace,
             std::to_string(Sections.size()) + " sections, at most " + std::to_string(MaxSections) + " allowed");
    }
    for (std::size_t Position = 0; Position < Sections.size(); ++Position)
    {
        Out.Sections.push_back(ReadSection(Sections[Position], SectionsPlace + "/" + std::to_string(Position)));
    }
    return Out;
}

// Loaded stays empty, so the result tests false and Error is the part that counts.
WorldLoad Failure(const std::string& File, std::string Place, std::string What)
{
    WorldLoad Out;
    Out.Error = WorldFileError{File, std::move(Place), std::move(What)};
    return Out;
}

// Marks the failure as a lack of memory, so a caller can tell that the file itself may be fine.
WorldLoad OutOfMemory(const std::string& File, std::string What)
{
    WorldLoad Out = Failure(File, "", std::move(What));
    Out.Error.bOutOfMemory = true;
    return Out;
}

/// Empties a document from the leaves up. The library's own teardown of a container allocates a
/// stack as long as the container, which under memory pressure ends the process; emptied leaves first,
/// every container is empty when it goes and nothing is allocated. The nesting limit bounds the
/// recursion.
void Dismantle(Json& Value) noexcept
{
    if (Value.is_array())
    {
        Json::array_t& Items = Value.get_ref<Json::array_t&>();
        for (Json& Item : Items)
        {
            Dismantle(Item);
        }
        // Cleared only after every child has been emptied, so each element destroyed here is a
        // leaf or an empty container.
        Items.clear();
    }
    else if (Value.is_object())
    {
        Json::object_t& Items = Value.get_ref<Json::object_t&>();
        for (auto& Item : Items)
        {
            Dismantle(Item.second);
        }
        Items.clear();
    }
}

/// Dismantles the document when reading ends, however it ends.
struct DocumentTeardown
{
    Json& Root;
    // Runs when ParseWorld returns and also when it unwinds from an exception, std::bad_alloc in
    // the middle of the walk included.
    ~DocumentTeardown() { Dismantle(Root); }
};
} // namespace

std::string WorldFileError::Message() const
{
    return File + ": " + (Place.empty() ? "" : Place + ": ") + What;
}

WorldLoad ParseWorld(std::string_view Text, const std::string& FileName)
{
    try
    {
        // Root is declared before Teardown, so Teardown is destroyed first and dismantles the
        // document while Root still exists.
        Json Root;
        const DocumentTeardown Teardown{Root};
        // The schema lets the parser refuse shape problems, such as unknown keys or too many
        // elements, as each value starts, before memory is spent on them.
        if (auto Problem = ParseJsonDocument(Text, Root, &WorldFileSchema()))
        {
            return Failure(FileName, std::move(Problem->Place), std::move(Problem->What));
        }
        // The walk checks types and ranges value by value; FindWorldProblem then checks the world
        // as a whole.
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
        return OutOfMemory(FileName, "out of memory while reading the world");
    }
    catch (const std::exception& Error)
    {
        // Any other standard exception gives a message with no place.
        return Failure(FileName, "", "cannot read the world: " + Printable(Error.what()));
    }
}

WorldLoad LoadWorldFile(const std::string& Path)
{
    try
    {
        std::error_code Code;
        // The error_code form does not throw; if the check itself fails it gives false, and fopen
        // then reports the problem with errno's text.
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
        // A 64 KiB buffer on the stack; the text grows in these steps.
        char Buffer[1 << 16];
        bool bTooLarge = false;
        for (std::size_t Read; (Read = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0;)
        {
            // Tested before appending, so Text never holds more than the limit: a file of exactly
            // 256 MiB is read whole, while one byte more stops the read.
            if (Text.size() + Read > MaxWorldFileBytes)
            {
                bTooLarge = true;
                break;
            }
            Text.append(Buffer, Read);
        }
        // Taken before fclose, since the stream's error state is gone once it is closed.
        const bool bReadError = std::ferror(File) != 0;
        std::fclose(File);
        // A file that is too large is reported as such even if a read error also occurred.
        if (bTooLarge)
        {
            // The limit shifted right by 20 gives 256, so the message says "larger than 256 MiB".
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
        return OutOfMemory(Path, "out of memory while reading the file");
    }
    catch (const std::exception& Error)
    {
        return Failure(Path, "", "cannot read: " + Printable(Error.what()));
    }
}
} // namespace xworld
