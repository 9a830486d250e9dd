/*
 * Turns a job capture into the chunked file described in the header, and back again. EncodeCapture
 * builds each part's payload with a ByteWriter and hands it to WriteChunk, which chooses zlib or
 * raw storage and checksums the decoded bytes. DecodeCapture drives ChunkReader through the header
 * and then the chunks in their fixed order. Each payload is size-limited, decoded and
 * checksum-checked before Parse reads it. After that, the chunk count is compared with the info
 * chunk, trailing bytes are rejected and the capture is validated, and every failure is raised as
 * CaptureFileError.
 */
#include "CaptureFile.h"

#include "ByteCursor.h"

#include <zlib.h>

#include <array>
#include <limits>

namespace xcapture
{
namespace
{
constexpr std::array<char, 8> Magic = {'X', 'A', 'R', 'C', 'C', 'A', 'P', '\x1a'};
// Kind and encoding (two u32), then stored size, decoded size and checksum (three u64): 4 + 4 + 8
// + 8 + 8 = 32 bytes.
constexpr std::uint64_t ChunkHeaderSize = 32;
// One reference is block u32, offset u64, target block u32 and target offset u64: 4 + 8 + 4 + 8 =
// 24 bytes.
constexpr std::uint64_t AddressRecordSize = 24;
constexpr int CompressionLevel = 1; // on W1: 36.1% of the raw bytes in 118 ms; level 6 saves 0.6% for 4x the time

// The chunks follow the header in this order; the reader asks for each kind in turn and rejects
// any other.
enum EChunkKind : std::uint32_t
{
    CK_Info = 1,
    CK_Block = 2,
    CK_Addresses = 3,
    CK_Result = 4,
};

enum EEncoding : std::uint32_t
{
    EN_AsIs = 0,
    EN_Zlib = 1,
};

enum EInfoFlags : std::uint32_t
{
    IF_HadTelemetry = 1,
    IF_Completed = 2,
};

// Runs over the decoded payload, so the check covers the bytes whatever encoding stored them.
std::uint64_t Checksum(std::string_view Bytes)
{
    std::uint64_t Hash = 0xcbf29ce484222325ull;
    for (const char Byte : Bytes)
    {
        Hash = (Hash ^ static_cast<std::uint8_t>(Byte)) * 0x100000001b3ull;
    }
    return Hash;
}

void WriteChunk(ByteWriter& Out, std::uint32_t Kind, const std::string& Payload)
{
    std::uint32_t Encoding = EN_AsIs;
    std::string Stored;
    // zlib counts in uLong, 32 bits on Windows: a larger payload is stored as it is.
    if (Payload.size() <= std::numeric_limits<uLong>::max() / 2)
    {
        // compressBound sizes the buffer for the worst case, and compress2 shrinks Size to what it
        // actually wrote.
        uLongf Size = compressBound(static_cast<uLong>(Payload.size()));
        Stored.resize(Size);
        const int Status =
            compress2(reinterpret_cast<Bytef*>(Stored.data()), &Size, reinterpret_cast<const Bytef*>(Payload.data()),
                      static_cast<uLong>(Payload.size()), CompressionLevel);
        // The zlib form is kept only when it is strictly smaller; on a failure or no gain the
        // payload is stored as it is.
        if (Status == Z_OK && Size < Payload.size())
        {
            Stored.resize(Size);
            Encoding = EN_Zlib;
        }
    }
    if (Encoding == EN_AsIs)
    {
        Stored = Payload;
    }
    Out.U32(Kind);
    Out.U32(Encoding);
    // Both sizes are written so the reader can bound the decoded allocation before inflating; the
    // checksum is taken of Payload, not Stored.
    Out.U64(Stored.size());
    Out.U64(Payload.size());
    Out.U64(Checksum(Payload));
    Out.Bytes(Stored);
}

// Names a chunk for error messages by its position: chunk 0 is the info chunk, so chunk 3 of kind
// block is block 2.
std::string ChunkName(std::uint32_t Index, std::uint32_t Kind)
{
    switch (Kind)
    {
    case CK_Info: return "chunk " + std::to_string(Index) + " (info)";
    case CK_Block: return "chunk " + std::to_string(Index) + " (block " + std::to_string(Index - 1) + ")";
    case CK_Addresses: return "chunk " + std::to_string(Index) + " (addresses)";
    default: return "chunk " + std::to_string(Index) + " (result)";
    }
}

/// Reads the chunks one by one, each checked and decoded before its payload is parsed.
class ChunkReader
{
public:
    ChunkReader(std::string_view Bytes, const ReadLimits& Limits)
        : m_file(Bytes)
        , m_limits(Limits)
    {
    }

    /// The header; returns the number of chunks.
    std::uint32_t Header()
    {
        // Left is checked first, so a file shorter than the magic gets this message rather than a
        // TruncatedError from Bytes.
        if (m_file.Left() < Magic.size() || m_file.Bytes(Magic.size()) != std::string_view(Magic.data(), Magic.size()))
        {
            throw CaptureFileError("not a capture file (it does not start with the capture magic)");
        }
        const std::uint32_t Version = Word("the header");
        if (Version != CaptureFormatVersion)
        {
            throw CaptureFileError("capture format version " + std::to_string(Version) + ": this build reads version " +
                                   std::to_string(CaptureFormatVersion));
        }
        // The second header word is the chunk count; DecodeCapture can check it only once the info
        // chunk gives the block count.
        return Word("the header");
    }

    /// The next chunk's decoded payload; it must be of kind Kind.
    std::string Next(std::uint32_t Kind)
    {
        // The index advances even when this chunk then fails, and the name comes from the kind
        // expected, not the kind found.
        const std::string Name = ChunkName(m_index++, Kind);
        if (m_file.Left() < ChunkHeaderSize)
        {
            throw CaptureFileError("truncated: the file ends in the header of " + Name);
        }
        // With 32 bytes known to be left, these five header reads cannot throw TruncatedError.
        const std::uint32_t FoundKind = m_file.U32();
        const std::uint32_t Encoding = m_file.U32();
        const std::uint64_t StoredSize = m_file.U64();
        const std::uint64_t Size = m_file.U64();
        const std::uint64_t Sum = m_file.U64();
        if (FoundKind != Kind)
        {
            throw CaptureFileError("damaged: " + Name + " has kind " + std::to_string(FoundKind) + ", not " +
                                   std::to_string(Kind));
        }
        // Checked before Bytes, so a stated size past the end is reported with both numbers rather
        // than as a bare truncation.
        if (StoredSize > m_file.Left())
        {
            throw CaptureFileError("truncated: " + Name + " states " + std::to_string(StoredSize) +
                                   " bytes, the file holds " + std::to_string(m_file.Left()) + " more");
        }
        // Subtracting from the limit cannot overflow, because m_total never exceeds MaxTotalBytes.
        // With the default 4 GiB total, 3.5 GiB already counted and a 1 GiB chunk, 1 GiB exceeds
        // the 0.5 GiB left, so the chunk fails before any buffer is sized.
        if (Size > m_limits.MaxChunkBytes || Size > m_limits.MaxTotalBytes - m_total)
        {
            throw CaptureFileError("damaged: " + Name + " states " + std::to_string(Size) +
                                   " bytes once decoded, over the reader's limit");
        }
        m_total += Size;
        const std::string_view Stored = m_file.Bytes(StoredSize);
        std::string Payload = Decode(Name, Encoding, Stored, Size);
        if (Checksum(Payload) != Sum)
        {
            throw CaptureFileError("damaged: " + Name + " fails its checksum");
        }
        return Payload;
    }

    void End() const
    {
        if (m_file.Left() != 0)
        {
            throw CaptureFileError("damaged: " + std::to_string(m_file.Left()) + " bytes after the last chunk");
        }
    }

private:
    // Reads one u32 of the header, turning a short file into a CaptureFileError that says where it
    // ended.
    std::uint32_t Word(const char* Where)
    {
        if (m_file.Left() < 4)
        {
            throw CaptureFileError(std::string("truncated: the file ends in ") + Where);
        }
        return m_file.U32();
    }

    static std::string Decode(const std::string& Name, std::uint32_t Encoding, std::string_view Stored,
                              std::uint64_t Size)
    {
        if (Encoding == EN_AsIs)
        {
            if (Stored.size() != Size)
            {
                throw CaptureFileError("damaged: " + Name + " states two different sizes");
            }
            return std::string(Stored);
        }
        if (Encoding != EN_Zlib)
        {
            throw CaptureFileError("damaged: " + Name + " has an unknown encoding " + std::to_string(Encoding));
        }
        // Both sizes must fit zlib's uLong counters; the halved maximum is the same bound
        // WriteChunk applies before compressing.
        if (Size > std::numeric_limits<uLong>::max() / 2 || Stored.size() > std::numeric_limits<uLong>::max() / 2)
        {
            throw CaptureFileError("damaged: " + Name + " states a compressed size beyond what zlib can decode");
        }
        // Sized from the stated size, which has already passed the limits; uncompress2 writes at
        // most Decoded bytes into it.
        std::string Payload(static_cast<std::size_t>(Size), '\0');
        uLongf Decoded = static_cast<uLongf>(Size);
        uLong Used = static_cast<uLong>(Stored.size());
        // uncompress2 sets Decoded to the bytes it produced and Used to the stored bytes it
        // consumed.
        const int Status = uncompress2(reinterpret_cast<Bytef*>(Payload.data()), &Decoded,
                                       reinterpret_cast<const Bytef*>(Stored.data()), &Used);
        // Z_BUF_ERROR: the stream holds more than the stated size, or ends early.
        if (Status == Z_BUF_ERROR || (Status == Z_OK && (Decoded != Size || Used != Stored.size())))
        {
            // Z_OK with Used short of the stored size means bytes trail the zlib stream; with
            // Decoded short of Size, the stream inflated to less than stated.
            throw CaptureFileError("damaged: " + Name + " does not decompress to its stated size");
        }
        if (Status != Z_OK)
        {
            throw CaptureFileError("damaged: " + Name + " does not decompress");
        }
        return Payload;
    }

    ByteReader m_file;
    ReadLimits m_limits;
    // The sum of the stated decoded sizes accepted so far, never above MaxTotalBytes.
    std::uint64_t m_total = 0;
    std::uint32_t m_index = 0;
};

/// Parses a chunk's payload; every read is bounded, and a short payload is named.
template <typename Function>
void Parse(const std::string& Payload, const char* What, Function&& Body)
{
    // Reads from the decoded payload, not the file, so Body's reads are bounded by this one chunk.
    ByteReader In(Payload);
    try
    {
        Body(In);
    }
    catch (const TruncatedError&)
    {
        // A read past the payload means a count or length inside it claimed more than the chunk
        // holds.
        throw CaptureFileError(std::string("damaged: the ") + What + " chunk is shorter than its content");
    }
    // Leftover bytes are damage too: each parser must consume its payload exactly.
    if (In.Left() != 0)
    {
        throw CaptureFileError(std::string("damaged: the ") + What + " chunk is longer than its content");
    }
}
} // namespace

std::string EncodeCapture(const xhost::JobCapture& Capture)
{
    ByteWriter Out;
    Out.Bytes(std::string_view(Magic.data(), Magic.size()));
    Out.U32(CaptureFormatVersion);
    // The info and addresses chunks are always written and the result chunk only when completed: 3
    // blocks give 5 chunks, or 6 when completed.
    Out.U32(static_cast<std::uint32_t>(Capture.Blocks.size() + (Capture.bCompleted ? 3 : 2)));

    ByteWriter Info;
    Info.U32(static_cast<std::uint32_t>(Capture.Blocks.size()));
    Info.U32(Capture.DescriptorBlock);
    Info.U64(Capture.DescriptorOffset);
    Info.U32(Capture.OutputBlock);
    Info.U64(Capture.OutputOffset);
    Info.U32((Capture.bHadTelemetry ? IF_HadTelemetry : 0u) | (Capture.bCompleted ? IF_Completed : 0u));
    Info.Text(Capture.ModuleVersion);
    Info.U32(static_cast<std::uint32_t>(Capture.Notes.size()));
    for (const std::string& Note : Capture.Notes)
    {
        Info.Text(Note);
    }
    WriteChunk(Out, CK_Info, Info.Result());

    for (const xhost::CapturedBlock& Block : Capture.Blocks)
    {
        ByteWriter Payload;
        Payload.U32(Block.Misalignment);
        Payload.Text(Block.Role);
        // The block's bytes fill the rest of the payload with no length before them, which is why
        // the reader takes In.Left() for them.
        Payload.Bytes(std::string_view(reinterpret_cast<const char*>(Block.Bytes.data()), Block.Bytes.size()));
        WriteChunk(Out, CK_Block, Payload.Result());
    }

    // References are fixed 24-byte records with no count; the reader derives the count from the
    // chunk's size.
    ByteWriter Addresses;
    for (const xhost::CapturedAddress& Each : Capture.Addresses)
    {
        Addresses.U32(Each.Block);
        Addresses.U64(Each.Offset);
        Addresses.U32(Each.TargetBlock);
        Addresses.U64(Each.TargetOffset);
    }
    WriteChunk(Out, CK_Addresses, Addresses.Result());

    if (Capture.bCompleted)
    {
        ByteWriter Result;
        Result.Text(std::string_view(reinterpret_cast<const char*>(Capture.RecordedOutput.data()),
                                     Capture.RecordedOutput.size()));
        Result.U32(static_cast<std::uint32_t>(Capture.RecordedMessages.size()));
        for (const std::string& Message : Capture.RecordedMessages)
        {
            Result.Text(Message);
        }
        WriteChunk(Out, CK_Result, Result.Result());
    }
    return std::move(Out.Result());
}

xhost::JobCapture DecodeCapture(std::string_view Bytes, const ReadLimits& Limits)
{
    ChunkReader Chunks(Bytes, Limits);
    // The chunk count can't be checked yet, because it depends on the block count and the
    // completed flag inside the info chunk.
    const std::uint32_t ChunkCount = Chunks.Header();

    xhost::JobCapture Capture;
    std::uint32_t BlockCount = 0;
    Parse(Chunks.Next(CK_Info), "info", [&](ByteReader& In) {
        BlockCount = In.U32();
        Capture.DescriptorBlock = In.U32();
        Capture.DescriptorOffset = In.U64();
        Capture.OutputBlock = In.U32();
        Capture.OutputOffset = In.U64();
        const std::uint32_t Flags = In.U32();
        Capture.bHadTelemetry = (Flags & IF_HadTelemetry) != 0;
        Capture.bCompleted = (Flags & IF_Completed) != 0;
        Capture.ModuleVersion = In.Text();
        const std::uint32_t NoteCount = In.U32();
        for (std::uint32_t Index = 0; Index < NoteCount; ++Index)
        {
            Capture.Notes.emplace_back(In.Text());
        }
    });
    // Zero blocks is damage, and the limit caps the block loop before any block chunk is read.
    if (BlockCount == 0 || BlockCount > Limits.MaxBlocks)
    {
        throw CaptureFileError("damaged: the info chunk states " + std::to_string(BlockCount) + " blocks");
    }
    // Computed in 64 bits, so adding 3 cannot wrap for any BlockCount.
    const std::uint64_t ExpectedChunks = std::uint64_t{BlockCount} + (Capture.bCompleted ? 3 : 2);
    if (ChunkCount != ExpectedChunks)
    {
        throw CaptureFileError("damaged: the header states " + std::to_string(ChunkCount) + " chunks, the info chunk " +
                               std::to_string(ExpectedChunks));
    }

    for (std::uint32_t Index = 0; Index < BlockCount; ++Index)
    {
        xhost::CapturedBlock Block;
        Parse(Chunks.Next(CK_Block), "block", [&](ByteReader& In) {
            Block.Misalignment = In.U32();
            Block.Role = In.Text();
            // The data is whatever follows Misalignment and Role, so this parse always consumes
            // the whole payload.
            const std::string_view Data = In.Bytes(In.Left());
            Block.Bytes.assign(Data.begin(), Data.end());
        });
        Capture.Blocks.push_back(std::move(Block));
    }

    const std::string Addresses = Chunks.Next(CK_Addresses);
    // Checked up front so that a partial record is reported as one; a 50-byte chunk holds 2
    // records with 2 bytes left over.
    if (Addresses.size() % AddressRecordSize != 0)
    {
        throw CaptureFileError("damaged: the addresses chunk is not a whole number of references");
    }
    Parse(Addresses, "addresses", [&](ByteReader& In) {
        while (In.Left() != 0)
        {
            xhost::CapturedAddress Each;
            Each.Block = In.U32();
            Each.Offset = In.U64();
            Each.TargetBlock = In.U32();
            Each.TargetOffset = In.U64();
            Capture.Addresses.push_back(Each);
        }
    });

    // If the flag and the chunks disagree, the count check above catches it, and so would End's
    // trailing-byte check.
    if (Capture.bCompleted)
    {
        Parse(Chunks.Next(CK_Result), "result", [&](ByteReader& In) {
            const std::string_view Output = In.Text();
            Capture.RecordedOutput.assign(Output.begin(), Output.end());
            const std::uint32_t MessageCount = In.U32();
            for (std::uint32_t Index = 0; Index < MessageCount; ++Index)
            {
                Capture.RecordedMessages.emplace_back(In.Text());
            }
        });
    }
    // Bytes after the expected chunks are damage even when the header's count matched.
    Chunks.End();
    try
    {
        // A rejection here reaches callers as a CaptureFileError as well.
        xhost::ValidateCapture(Capture);
    }
    catch (const xhost::CaptureError& Error)
    {
        throw CaptureFileError(std::string("damaged: ") + Error.what());
    }
    return Capture;
}
} // namespace xcapture
