/*
 * Turns scene text into a runnable job, and turns a run's result back into scene text. ParseScene
 * splits each line into words and hands them to Parser, which applies each statement to the Scene
 * at once. Blocks are allocated when they are declared, and values and addresses are written into
 * them immediately, so a block must be declared before any statement names it.
 * BuildSceneDescriptor points a descriptor at those blocks, and RunScene loads the module, runs
 * the job once with a capturing sink and copies out the output block and the messages.
 * FormatBlock, FormatExpectation and QuoteMessage write results back in the same language, and
 * DescribeDifferences reports output mismatches.
 */
#include "SceneFile.h"

#include "JobDescriptorBuilder.h"
#include "MessageSinks.h"
#include "ModuleLoader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace xscene
{
// The storage has 16 spare bytes, so the data start can move up to the next 16-byte boundary and
// still leave Size bytes after it.
SceneBlock::SceneBlock(std::size_t Size, std::uint8_t Fill)
    : m_storage(new std::uint8_t[Size + 16])
    , m_size(Size)
{
    const auto Address = reinterpret_cast<std::uintptr_t>(m_storage.get());
    // Example: storage at an address ending in 0x8 gives (16 - 8) % 16 = 8, so the data starts 8
    // bytes in and ends by 8 + Size, within Size + 16. An already aligned address gives (16 - 0) %
    // 16 = 0, so there is no shift.
    m_data = m_storage.get() + ((16 - Address % 16) % 16);
    std::memset(m_data, Fill, Size);
}

// Used once parsing is done; unlike the parser's lookup, its error names the scene but no line.
SceneBlock& Scene::Block(const std::string& BlockName)
{
    const auto Found = Blocks.find(BlockName);
    if (Found == Blocks.end())
    {
        throw SceneError(Name + ": no block named '" + BlockName + "'");
    }
    return Found->second;
}

namespace
{
// Splits a line into words; a quoted word keeps its blanks and its quotes.
std::vector<std::string> SplitWords(const std::string& Line)
{
    std::vector<std::string> Words;
    std::size_t Position = 0;
    while (Position < Line.size())
    {
        // CR counts as a blank, so a line ending in \r\n gives no extra word.
        if (Line[Position] == ' ' || Line[Position] == '\t' || Line[Position] == '\r')
        {
            ++Position;
            continue;
        }
        // A '#' ends the line only where a word would start; inside an unquoted word (a#b) or a
        // quoted one it is kept.
        if (Line[Position] == '#')
        {
            break;
        }
        std::size_t End = Position;
        if (Line[Position] == '"')
        {
            // A backslash skips the character after it, so \" does not close the word. An unclosed
            // quote runs to the end of the line, and the min keeps End from passing it when the
            // line ends in a backslash.
            ++End;
            while (End < Line.size() && Line[End] != '"')
            {
                End += Line[End] == '\\' ? 2u : 1u;
            }
            End = std::min(End + 1, Line.size());
        }
        else
        {
            while (End < Line.size() && Line[End] != ' ' && Line[End] != '\t' && Line[End] != '\r')
            {
                ++End;
            }
        }
        Words.push_back(Line.substr(Position, End - Position));
        Position = End;
    }
    return Words;
}

// Holds the scene being filled, the file name and the line of the statement in progress, so every
// error can name the file and the line.
class Parser
{
public:
    Parser(Scene& Target, std::string FileName)
        : m_scene(Target)
        , m_fileName(std::move(FileName))
    {
    }

    void Statement(const std::vector<std::string>& Words, int LineNumber)
    {
        m_line = LineNumber;
        // Words is never empty here, because ParseScene skips blank and comment-only lines.
        const std::string& Keyword = Words[0];
        if (Keyword == "block")
        {
            // Example: "block buf 64 fill 0xCC" has five words; four words, or a fourth word other
            // than fill, fails.
            Expect(Words, 3, 5);
            if (m_scene.Blocks.contains(Words[1]))
            {
                Fail("block '" + Words[1] + "' is declared twice");
            }
            std::uint8_t Fill = 0;
            if (Words.size() > 3)
            {
                if (Words[3] != "fill" || Words.size() != 5)
                {
                    Fail("expected: block NAME SIZE [fill BYTE]");
                }
                Fill = static_cast<std::uint8_t>(Number(Words[4], 0xFF));
            }
            // Sizes go up to 1 << 24 = 16777216 bytes; a SIZE of 0 gives an empty block.
            m_scene.Blocks.emplace(Words[1], SceneBlock(static_cast<std::size_t>(Number(Words[2], 1u << 24)), Fill));
        }
        else if (Keyword == "u8" || Keyword == "u16" || Keyword == "u32" || Keyword == "i32" || Keyword == "u64" ||
                 Keyword == "f32")
        {
            Expect(Words, 4, SIZE_MAX);
            Values(Keyword, Words);
        }
        else if (Keyword == "bytes")
        {
            Expect(Words, 4, SIZE_MAX);
            // Hex words are joined before pairing, so "0102 0304" and "01020304" give the same
            // four bytes, and a pair may even be split across two words.
            std::string Hex;
            for (std::size_t i = 3; i < Words.size(); ++i)
            {
                Hex += Words[i];
            }
            if (Hex.size() % 2 != 0)
            {
                Fail("odd number of hex digits");
            }
            std::vector<std::uint8_t> Bytes;
            for (std::size_t i = 0; i < Hex.size(); i += 2)
            {
                // Going through Number checks that each pair is hex: "0x" + "zz" fails.
                Bytes.push_back(static_cast<std::uint8_t>(Number("0x" + Hex.substr(i, 2), 0xFF)));
            }
            std::memcpy(Target(Words[1], Words[2], Bytes.size()), Bytes.data(), Bytes.size());
        }
        else if (Keyword == "address")
        {
            Expect(Words, 4, 5);
            // The 8-byte slot is checked before the target block is looked up. TOFF may equal the
            // target's size, which gives the address one past its end.
            std::uint8_t* Where = Target(Words[1], Words[2], 8);
            SceneBlock& To = ExistingBlock(Words[3]);
            const std::uint64_t Offset = Words.size() == 5 ? Number(Words[4], To.Size()) : 0;
            // The address is one in this process's memory, written at parse time. It stays valid
            // while the block lives, since the bytes sit in the block's own heap array.
            const std::uint64_t Address = reinterpret_cast<std::uint64_t>(To.Data()) + Offset;
            std::memcpy(Where, &Address, 8);
        }
        else if (Keyword == "io" || Keyword == "ro" || Keyword == "params" || Keyword == "output")
        {
            // io and ro names are appended in order and may repeat; params and output may each be
            // given once.
            Expect(Words, 2, 2);
            ExistingBlock(Words[1]);
            if (Keyword == "io")
            {
                m_scene.IOEntries.push_back(Words[1]);
            }
            else if (Keyword == "ro")
            {
                m_scene.ROEntries.push_back(Words[1]);
            }
            else
            {
                std::string& Slot = Keyword == "params" ? m_scene.Params : m_scene.Output;
                if (!Slot.empty())
                {
                    Fail(Keyword + " is given twice");
                }
                Slot = Words[1];
            }
        }
        else if (Keyword == "message")
        {
            Expect(Words, 2, 2);
            // SplitWords makes quoted text a single word, blanks included, so the two-word limit
            // holds for any message.
            m_scene.ExpectedMessages.push_back(Unquote(Words[1]));
        }
        else
        {
            Fail("unknown statement '" + Keyword + "'");
        }
    }

    // After the last statement m_line keeps that statement's line, so the final checks in
    // ParseScene report it (0 if the file had no statement).
    [[noreturn]] void Fail(const std::string& What) const
    {
        throw SceneError(m_fileName + ":" + std::to_string(m_line) + ": " + What);
    }

private:
    void Expect(const std::vector<std::string>& Words, std::size_t Min, std::size_t Max) const
    {
        if (Words.size() < Min || Words.size() > Max)
        {
            Fail("wrong number of words for '" + Words[0] + "'");
        }
    }

    std::uint64_t Number(const std::string& Word, std::uint64_t Max) const
    {
        // Base 0 takes decimal, 0x hex and, through strtoull, a leading 0 as octal: "010" is 8.
        // The '-' test is needed because strtoull accepts a minus and wraps the value. The empty
        // test is needed because an empty word leaves End on its terminator and would pass as 0.
        errno = 0;
        char* End = nullptr;
        const unsigned long long Value = std::strtoull(Word.c_str(), &End, 0);
        if (Word.empty() || Word[0] == '-' || *End != '\0' || errno != 0 || Value > Max)
        {
            Fail("'" + Word + "' is not a number from 0 to " + std::to_string(Max));
        }
        return Value;
    }

    SceneBlock& ExistingBlock(const std::string& BlockName) const
    {
        // A block is known only once its block statement has run, hence the hint to declare blocks
        // first.
        const auto Found = m_scene.Blocks.find(BlockName);
        if (Found == m_scene.Blocks.end())
        {
            Fail("no block named '" + BlockName + "' (declare blocks before using them)");
        }
        return Found->second;
    }

    std::uint8_t* Target(const std::string& BlockName, const std::string& OffsetWord, std::size_t Size) const
    {
        SceneBlock& Block = ExistingBlock(BlockName);
        // Offset is already at most the block's size, so Offset + Size cannot overflow. Example: a
        // u32 at 12 in a 16-byte block ends at 16 and fits; at 13 it fails.
        const std::uint64_t Offset = Number(OffsetWord, Block.Size());
        if (Offset + Size > Block.Size())
        {
            Fail(std::to_string(Size) + " bytes at " + std::to_string(Offset) + " do not fit in block '" + BlockName +
                 "' of " + std::to_string(Block.Size()) + " bytes");
        }
        return Block.Data() + Offset;
    }

    void Values(const std::string& Type, const std::vector<std::string>& Words) const
    {
        // All values of the statement are encoded before the single bounds check, so a statement
        // that does not fit writes nothing.
        std::vector<std::uint8_t> Bytes;
        for (std::size_t i = 3; i < Words.size(); ++i)
        {
            std::string Word = Words[i];
            std::uint64_t Count = 1;
            // rfind splits at the last star: "7*3" writes 7 three times. Repeat counts go up to 1
            // << 20.
            if (const std::size_t Star = Word.rfind('*'); Star != std::string::npos)
            {
                Count = Number(Word.substr(Star + 1), 1u << 20);
                Word.resize(Star);
            }
            const std::array<std::uint8_t, 8> Value = Encode(Type, Word);
            // u32, i32 and f32 all take 4 bytes. Encode always fills 8 bytes, and only the first
            // Width are copied.
            const std::size_t Width = Type == "u8" ? 1 : Type == "u16" ? 2 : Type == "u64" ? 8 : 4;
            for (std::uint64_t n = 0; n < Count; ++n)
            {
                Bytes.insert(Bytes.end(), Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Width));
            }
        }
        std::memcpy(Target(Words[1], Words[2], Bytes.size()), Bytes.data(), Bytes.size());
    }

    std::array<std::uint8_t, 8> Encode(const std::string& Type, const std::string& Word) const
    {
        std::array<std::uint8_t, 8> Bytes{};
        if (Type == "f32")
        {
            char* End = nullptr;
            // strtof reads decimal and hex-float text, and the whole word must be used, so "1.5f"
            // fails.
            const float Value = std::strtof(Word.c_str(), &End);
            if (Word.empty() || *End != '\0')
            {
                Fail("'" + Word + "' is not a float");
            }
            std::memcpy(Bytes.data(), &Value, 4);
        }
        else if (Type == "i32")
        {
            errno = 0;
            char* End = nullptr;
            // Negative values are allowed here, unlike in Number, and the range check keeps them
            // to 32 bits: -1 is stored as FF FF FF FF.
            const long long Value = std::strtoll(Word.c_str(), &End, 0);
            if (Word.empty() || *End != '\0' || errno != 0 || Value < INT32_MIN || Value > INT32_MAX)
            {
                Fail("'" + Word + "' is not a 32-bit signed number");
            }
            const auto Narrow = static_cast<std::int32_t>(Value);
            std::memcpy(Bytes.data(), &Narrow, 4);
        }
        else
        {
            // The type's maximum, passed to Number, rejects values too wide for the type: a u8 of
            // 300 fails.
            const std::uint64_t Max = Type == "u8"    ? 0xFFu
                                      : Type == "u16" ? 0xFFFFu
                                      : Type == "u32" ? 0xFFFFFFFFu
                                                      : ~0ull;
            const std::uint64_t Value = Number(Word, Max);
            std::memcpy(Bytes.data(), &Value, 8); // little-endian: the low bytes come first
        }
        return Bytes;
    }

    std::string Unquote(const std::string& Word) const
    {
        if (Word.size() < 2 || Word.front() != '"' || Word.back() != '"')
        {
            Fail("a message is one quoted text");
        }
        std::string Text;
        for (std::size_t i = 1; i + 1 < Word.size(); ++i)
        {
            if (Word[i] != '\\')
            {
                Text += Word[i];
                continue;
            }
            ++i;
            // A backslash right before the closing quote would escape the quote itself.
            if (i + 1 >= Word.size())
            {
                Fail("a message ends in a lone backslash");
            }
            if (Word[i] == 'x')
            {
                // Both hex digits must lie before the closing quote. In "\x4" the x is at index 2,
                // and 2 + 3 = 5 exceeds the closing index 4, so it fails.
                if (i + 3 > Word.size() - 1)
                {
                    Fail("\\x needs two hex digits");
                }
                Text += static_cast<char>(Number("0x" + Word.substr(i + 1, 2), 0xFF));
                i += 2;
            }
            else
            {
                Text += Word[i];
            }
        }
        return Text;
    }

    Scene& m_scene;
    std::string m_fileName;
    int m_line = 0;
};
} // namespace

Scene ParseScene(const std::string& Text, const std::string& FileName)
{
    Scene Result;
    Result.Name = FileName;
    Parser TheParser(Result, FileName);
    // Lines below the marker are still parsed as statements; only Inputs stops at the marker.
    std::istringstream Lines(Text);
    std::string Line;
    int LineNumber = 0;
    bool bInExpectation = false;
    while (std::getline(Lines, Line))
    {
        ++LineNumber;
        // Drops one CR, so a \r\n file still matches the marker line exactly.
        if (!Line.empty() && Line.back() == '\r')
        {
            Line.pop_back();
        }
        if (Line == ExpectationMarker)
        {
            bInExpectation = true;
            continue;
        }
        if (!bInExpectation)
        {
            // Inputs keeps each line above the marker, comment lines included, with its CR removed
            // and a \n added.
            Result.Inputs += Line;
            Result.Inputs += '\n';
        }
        const std::vector<std::string> Words = SplitWords(Line);
        if (!Words.empty())
        {
            TheParser.Statement(Words, LineNumber);
        }
    }
    // Checked only after the whole file is read, so params and output may appear anywhere in it.
    if (Result.Output.empty() || Result.Params.empty())
    {
        TheParser.Fail("a scene needs an output and a params block");
    }
    // The "expected" block is optional; when it is present, its size must equal the output block's
    // size.
    if (Result.Blocks.contains(ExpectedBlockName) &&
        Result.Block(ExpectedBlockName).Size() != Result.Block(Result.Output).Size())
    {
        TheParser.Fail("block 'expected' must have the output block's size");
    }
    return Result;
}

Scene LoadScene(const std::filesystem::path& Path)
{
    // Read in binary, so the text reaches ParseScene as stored, and CRs are handled there. Errors
    // carry only the file name.
    std::ifstream File(Path, std::ios::binary);
    if (!File)
    {
        throw SceneError("cannot read " + Path.string());
    }
    std::ostringstream Text;
    Text << File.rdbuf();
    return ParseScene(Text.str(), Path.filename().string());
}

std::vector<std::filesystem::path> ListScenes(const std::filesystem::path& Directory)
{
    std::vector<std::filesystem::path> Paths;
    // Only the directory itself is listed, not its subdirectories, and a missing directory makes
    // directory_iterator throw.
    for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    {
        if (Entry.is_regular_file() && Entry.path().extension() == ".scene")
        {
            Paths.push_back(Entry.path());
        }
    }
    // Sorting gives a fixed run order, whatever order the file system returns.
    std::sort(Paths.begin(), Paths.end());
    return Paths;
}

XJobDescriptor BuildSceneDescriptor(Scene& TheScene)
{
    xhost::JobDescriptorBuilder Builder;
    // IO entries come first, then RO entries, each in the order of their statements; a block named
    // twice becomes two entries.
    for (const std::string& Name : TheScene.IOEntries)
    {
        SceneBlock& Block = TheScene.Block(Name);
        Builder.AddIOEntry(Block.Data(), static_cast<std::int32_t>(Block.Size()));
    }
    for (const std::string& Name : TheScene.ROEntries)
    {
        SceneBlock& Block = TheScene.Block(Name);
        Builder.AddROEntry(Block.Data(), static_cast<std::int32_t>(Block.Size()));
    }
    const SceneBlock& Params = TheScene.Block(TheScene.Params);
    SceneBlock& Output = TheScene.Block(TheScene.Output);
    // The parameter block gets the params block's pointer and size, and the output buffer size is
    // the output block's size.
    Builder.SetParameterBlock(Params.Data(), Params.Size())
        .SetOutputBufferSize(static_cast<std::uint32_t>(Output.Size()));
    return Builder.Build();
}

SceneResult RunScene(Scene& TheScene, const std::string& ModulePath)
{
    const XJobDescriptor Descriptor = BuildSceneDescriptor(TheScene);
    SceneBlock& Output = TheScene.Block(TheScene.Output);

    const xhost::LoadedModule Module = xhost::LoadedModule::Load(ModulePath);
    Module.InstallSink(&xhost::CapturingSink);
    // Drains messages left from earlier work, so the result holds only this job's texts.
    xhost::TakeCapturedMessages();
    // Runs the job with this single descriptor; the sink is removed right after.
    Module.JobEntry()(&Descriptor, 1, 0);
    Module.InstallSink(nullptr);

    SceneResult Result;
    // The output block is read after the job, so the result is whatever the job left in it.
    Result.Output.assign(Output.Data(), Output.Data() + Output.Size());
    Result.Messages = xhost::TakeCapturedMessages();
    return Result;
}

std::string QuoteMessage(const std::string& Text)
{
    // Example: a newline becomes \x0a and a quote becomes \". Unquote turns both back, so a
    // message survives the round trip. Escape holds four characters and the terminator.
    std::string Quoted = "\"";
    for (const char Character : Text)
    {
        const auto Byte = static_cast<unsigned char>(Character);
        if (Character == '"' || Character == '\\')
        {
            Quoted += '\\';
            Quoted += Character;
        }
        else if (Byte < 0x20 || Byte >= 0x7F)
        {
            char Escape[5];
            std::snprintf(Escape, sizeof(Escape), "\\x%02x", Byte);
            Quoted += Escape;
        }
        else
        {
            Quoted += Character;
        }
    }
    return Quoted + "\"";
}

std::string FormatBlock(const std::string& BlockName, const std::vector<std::uint8_t>& Bytes)
{
    // The most common byte becomes the fill; every run of other bytes is written out, 32 per line.
    std::array<std::size_t, 256> Counts{};
    for (const std::uint8_t Byte : Bytes)
    {
        ++Counts[Byte];
    }
    // On a tie max_element returns the first maximum, so the lowest byte value wins. An empty
    // block gets fill 0x00 and no bytes lines.
    const auto Fill = static_cast<std::uint8_t>(std::max_element(Counts.begin(), Counts.end()) - Counts.begin());
    std::ostringstream Out;
    char Text[64];
    Out << "block " << BlockName << ' ' << Bytes.size();
    std::snprintf(Text, sizeof(Text), " fill 0x%02x\n", Fill);
    Out << Text;
    std::size_t Offset = 0;
    while (Offset < Bytes.size())
    {
        // Fill bytes are skipped, because the block line already puts them there.
        if (Bytes[Offset] == Fill)
        {
            ++Offset;
            continue;
        }
        // A run ends at 32 bytes or at 8 fill bytes in a row.
        std::size_t End = Offset;
        std::size_t FillRun = 0;
        // Example: 01 02, then eight fill bytes, then 03. The loop stops at End 10 with FillRun 8,
        // which trims End to 2, so "0102" is written and 03 starts a new line. Shorter fill runs
        // inside a run are written out.
        while (End < Bytes.size() && End - Offset < 32 && FillRun < 8)
        {
            FillRun = Bytes[End] == Fill ? FillRun + 1 : 0;
            ++End;
        }
        // Trailing fill bytes are dropped, also when the 32-byte limit ends a run. Since a run
        // starts on a non-fill byte, End stays past Offset and the loop always advances.
        End -= FillRun;
        Out << "bytes " << BlockName << ' ' << Offset << ' ';
        for (std::size_t i = Offset; i < End; ++i)
        {
            std::snprintf(Text, sizeof(Text), "%02x", Bytes[i]);
            // Puts a blank after every fourth byte except at the end; the parser joins the hex
            // words again.
            Out << Text << ((i - Offset) % 4 == 3 && i + 1 < End ? " " : "");
        }
        Out << '\n';
        Offset = End;
    }
    return Out.str();
}

std::string FormatExpectation(const SceneResult& Result)
{
    std::ostringstream Out;
    // Writes the marker, the expected block and one message line per message in order, which
    // ParseScene reads back as block "expected" and ExpectedMessages.
    Out << ExpectationMarker << '\n' << FormatBlock(ExpectedBlockName, Result.Output);
    for (const std::string& Message : Result.Messages)
    {
        Out << "message " << QuoteMessage(Message) << '\n';
    }
    return Out.str();
}

std::string DescribeDifferences(const std::vector<std::uint8_t>& Expected, const std::vector<std::uint8_t>& Actual)
{
    std::ostringstream Out;
    // Only the common length is compared byte by byte; a size difference is reported on its own
    // line.
    if (Expected.size() != Actual.size())
    {
        Out << "sizes differ: expected " << Expected.size() << ", got " << Actual.size() << '\n';
    }
    std::size_t Shown = 0;
    std::size_t Differences = 0;
    char Text[96];
    for (std::size_t i = 0; i < std::min(Expected.size(), Actual.size()); ++i)
    {
        if (Expected[i] == Actual[i])
        {
            continue;
        }
        // Every differing byte is counted, but only the first 16 are written out.
        ++Differences;
        if (Shown < 16)
        {
            // The output is the result list: 112-byte results, then the two counts.
            if (i < 64 * 112)
            {
                std::snprintf(Text, sizeof(Text), "byte %zu (result %zu, byte %zu): expected %02x, got %02x\n", i,
                              i / 112, i % 112, Expected[i], Actual[i]);
            }
            else
            {
                std::snprintf(Text, sizeof(Text), "byte %zu (counts): expected %02x, got %02x\n", i, Expected[i],
                              Actual[i]);
            }
            Out << Text;
            ++Shown;
        }
    }
    Out << Differences << " bytes differ";
    return Out.str();
}
} // namespace xscene
