// The capture file reader against damaged, truncated and hostile files: each gets one clear error
// (CaptureFileError), never a crash, never an allocation sized by a field it has not checked.

#include "CaptureFile.h"
#include "JobRunner.h"
#include "CaseTables.h"
#include "RandomWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace
{
/// A completed capture of a small random job (the job is not run: its output stands in for the
/// result). Small, because the tests below read it once for every byte.
xhost::JobCapture SampleCapture()
{
    // A fixed seed and caps of 3 octrees and 40 components keep the capture small and the same on
    // every run.
    std::mt19937_64 Random(21);
    xtest::RandomWorldOptions Options;
    Options.MaxOctrees = 3;
    Options.MaxComponentsPerOctree = 40;
    const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
    const auto World = xgame::BuiltWorld::Build(Reference.Layout);
    auto Output = std::make_unique<xhost::JobOutput>();
    // Fills the output list with a fixed non-zero byte pattern; since the job is not run, those
    // bytes are what the capture records as the result.
    std::memset(static_cast<void*>(&Output->List), 0xCC, sizeof(Output->List));
    const FXActorRadiusCheckParams Params = xhost::MakeParams(xtest::MakeRandomQuery(Random, Reference), &Output->List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor(xhost::WorldInputs{&World.Manager(), World.Matrices()}, Params).Build();
    xhost::JobCapture Capture = xhost::CaptureJob(Descriptor);
    Capture.ModuleVersion = "1.2.3";
    // The second message holds quote characters, so the round trip also covers texts with
    // characters that may need escaping.
    xhost::CompleteCapture(Capture, {"a message", "another \"one\""});
    return Capture;
}

const xhost::JobCapture& Sample()
{
    // Built once and shared by every test, because the truncation and bit-flip tests decode a copy
    // of it once or three times per byte.
    static const xhost::JobCapture Capture = SampleCapture();
    return Capture;
}

const std::string& SampleFile()
{
    static const std::string File = xcapture::EncodeCapture(Sample());
    return File;
}

/// Where each chunk starts, and the file's end, read from the chunk headers of a good file.
std::vector<std::size_t> ChunkStarts(const std::string& File)
{
    std::vector<std::size_t> Starts;
    // Chunks start after the 16-byte file header: 8 bytes of magic, then the version word at byte
    // 8 and the chunk count at byte 12.
    std::size_t Position = 16;
    while (Position < File.size())
    {
        Starts.push_back(Position);
        std::uint64_t Stored;
        std::memcpy(&Stored, File.data() + Position + 8, 8);
        // Each chunk has a 32-byte header, holding its kind at +0, encoding at +4, stored size at
        // +8, decoded size at +16 and checksum at +24, followed by the stored bytes. This walk
        // trusts those sizes, so it only works on a good file.
        Position += 32 + Stored;
    }
    Starts.push_back(File.size());
    return Starts;
}

void Put32(std::string& File, std::size_t Offset, std::uint32_t Value)
{
    std::memcpy(File.data() + Offset, &Value, 4);
}

void Put64(std::string& File, std::size_t Offset, std::uint64_t Value)
{
    std::memcpy(File.data() + Offset, &Value, 8);
}

// Returns the message of the CaptureFileError thrown, or "(no error)" if decoding succeeds. Other
// exception types are not caught.
std::string ErrorOf(const std::string& File)
{
    try
    {
        xcapture::DecodeCapture(File);
    }
    catch (const xcapture::CaptureFileError& Error)
    {
        return Error.what();
    }
    return "(no error)";
}

/// A file written chunk by chunk, stored as is, with checksums worked out here: for contents the
/// writer never produces.
class HandMadeFile
{
public:
    // Writes the 8-byte magic, format version 1 and the chunk count the header claims; the count
    // need not match the chunks appended later.
    explicit HandMadeFile(std::uint32_t Chunks)
    {
        m_file = std::string("XARCCAP\x1a", 8);
        Word(m_file, 1);
        Word(m_file, Chunks);
    }
    HandMadeFile& Chunk(std::uint32_t Kind, const std::string& Payload)
    {
        // Kind, then encoding 0, with equal stored and decoded sizes: the payload is written as
        // is, uncompressed.
        Word(m_file, Kind);
        Word(m_file, 0);
        Long(m_file, Payload.size());
        Long(m_file, Payload.size());
        // Hashes each payload byte by xor followed by a multiply;
        // HandMadeFileOfOneDescriptorIsRead shows the reader accepts these checksums.
        std::uint64_t Hash = 0xcbf29ce484222325ull;
        for (const char Byte : Payload)
        {
            Hash = (Hash ^ static_cast<std::uint8_t>(Byte)) * 0x100000001b3ull;
        }
        Long(m_file, Hash);
        m_file += Payload;
        return *this;
    }
    const std::string& Bytes() const { return m_file; }

    static void Word(std::string& Out, std::uint32_t Value) { Out.append(reinterpret_cast<const char*>(&Value), 4); }
    static void Long(std::string& Out, std::uint64_t Value) { Out.append(reinterpret_cast<const char*>(&Value), 8); }

    /// An info chunk: block count, descriptor block and offset, output block and offset, flags, no
    /// version text, NoteCount notes following (none present).
    static std::string Info(std::uint32_t Blocks, std::uint32_t Flags, std::uint32_t NoteCount = 0)
    {
        std::string Out;
        Word(Out, Blocks);
        Word(Out, 0);
        Long(Out, 0);
        // The output block field is all ones and its offset zero. The last three words are the
        // flags, a zero-length version text and NoteCount, with no notes after them.
        Word(Out, 0xFFFFFFFFu);
        Long(Out, 0);
        Word(Out, Flags);
        Word(Out, 0);
        Word(Out, NoteCount);
        return Out;
    }
    static std::string DescriptorBlock()
    {
        std::string Out;
        // Two header words of zero, then 448 zero bytes; the read-back test finds a block of
        // exactly those 448 bytes.
        Word(Out, 0);
        Word(Out, 0);
        return Out + std::string(448, '\0');
    }

private:
    std::string m_file;
};

TEST(CaptureFile, ReadsBackWhatWasWritten)
{
    const xhost::JobCapture Read = xcapture::DecodeCapture(SampleFile());
    const xhost::JobCapture& Written = Sample();
    ASSERT_EQ(Read.Blocks.size(), Written.Blocks.size());
    for (std::size_t Index = 0; Index < Read.Blocks.size(); ++Index)
    {
        EXPECT_TRUE(Read.Blocks[Index].Bytes == Written.Blocks[Index].Bytes) << "block " << Index;
        EXPECT_EQ(Read.Blocks[Index].Role, Written.Blocks[Index].Role);
        EXPECT_EQ(Read.Blocks[Index].Misalignment, Written.Blocks[Index].Misalignment);
    }
    ASSERT_EQ(Read.Addresses.size(), Written.Addresses.size());
    for (std::size_t Index = 0; Index < Read.Addresses.size(); ++Index)
    {
        const xhost::CapturedAddress& A = Read.Addresses[Index];
        const xhost::CapturedAddress& B = Written.Addresses[Index];
        EXPECT_TRUE(A.Block == B.Block && A.Offset == B.Offset && A.TargetBlock == B.TargetBlock &&
                    A.TargetOffset == B.TargetOffset)
            << "reference " << Index;
    }
    EXPECT_EQ(Read.DescriptorBlock, Written.DescriptorBlock);
    EXPECT_EQ(Read.DescriptorOffset, Written.DescriptorOffset);
    EXPECT_EQ(Read.OutputBlock, Written.OutputBlock);
    EXPECT_EQ(Read.OutputOffset, Written.OutputOffset);
    EXPECT_EQ(Read.ModuleVersion, "1.2.3");
    EXPECT_TRUE(Read.bCompleted);
    EXPECT_TRUE(Read.RecordedOutput == Written.RecordedOutput);
    EXPECT_EQ(Read.RecordedMessages, Written.RecordedMessages);
}

TEST(CaptureFile, IsCompressed)
{
    std::size_t Raw = 0;
    for (const xhost::CapturedBlock& Block : Sample().Blocks)
    {
        Raw += Block.Bytes.size();
    }
    // The file must be under half the size of the raw block bytes it holds.
    EXPECT_LT(SampleFile().size(), Raw / 2);
}

// Every shorter file, cut anywhere, gets the error; cut at a chunk boundary it says "truncated".
TEST(CaptureFile, EveryTruncationIsAnError)
{
    const std::string& File = SampleFile();
    // Every prefix, from empty up to one byte short of the whole file, must throw. ASSERT stops at
    // the first prefix that does not, to avoid a flood of failures.
    for (std::size_t Size = 0; Size < File.size(); ++Size)
    {
        ASSERT_THROW(xcapture::DecodeCapture(std::string_view(File).substr(0, Size)), xcapture::CaptureFileError)
            << "cut at " << Size;
    }
    for (const std::size_t Boundary : ChunkStarts(File))
    {
        // The last entry of ChunkStarts is the file size itself, which is the whole file and not a
        // cut.
        if (Boundary < File.size())
        {
            EXPECT_NE(ErrorOf(File.substr(0, Boundary)).find("truncated"), std::string::npos) << Boundary;
        }
    }
}

// One flipped bit anywhere in the file is caught, by the header's checks, the chunk sizes, the
// decompressor or the checksums; or else it lies in compressed bytes the decompressor ignores, and
// what is read is exactly what was written. A flip is never read as a different capture.
TEST(CaptureFile, EveryFlippedBitIsAnErrorOrChangesNothing)
{
    const std::string& File = SampleFile();
    std::size_t Caught = 0;
    std::size_t Flips = 0;
    for (std::size_t Offset = 0; Offset < File.size(); ++Offset)
    {
        // Bits 0, 3 and 6 of each byte are flipped, one at a time: three damaged copies per byte.
        for (int Bit = 0; Bit < 8; Bit += 3)
        {
            std::string Damaged = File;
            Damaged[Offset] = static_cast<char>(Damaged[Offset] ^ (1 << Bit));
            ++Flips;
            try
            {
                const xhost::JobCapture Read = xcapture::DecodeCapture(Damaged);
                // A flip that decodes must re-encode to exactly the original file, so it changed
                // nothing that was read.
                ASSERT_TRUE(xcapture::EncodeCapture(Read) == File)
                    << "bit " << Bit << " of byte " << Offset << " was read as a different capture";
            }
            catch (const xcapture::CaptureFileError&)
            {
                ++Caught;
            }
        }
    }
    // Ignored bits are rare corners of the compressed format: the padding after the last deflate block
    // of each chunk (about 1.5% of these flips in the sample).
    EXPECT_GT(Caught, Flips * 97 / 100);
}

struct DamagedFile
{
    const char* Name;
    // Make builds the bytes lazily, when the case runs, so SampleFile is only encoded once a test
    // needs it.
    std::function<std::string()> Make;
    /// The error, or its start where the rest depends on the sample's size.
    const char* Message;
};
XTEST_PRINT_CASE_BY_NAME(DamagedFile)

/// The sample file with Change made to its bytes.
std::function<std::string()> Changed(std::function<void(std::string&, const std::vector<std::size_t>&)> Change)
{
    return [Change] {
        std::string File = SampleFile();
        // The chunk starts are worked out from the good copy before Change runs, so a change that
        // corrupts a size field still hits the intended offsets.
        Change(File, ChunkStarts(File));
        return File;
    };
}

/// The sample capture with Change made to it, written by the writer (valid chunks, inconsistent
/// content).
std::function<std::string()> Inconsistent(std::function<void(xhost::JobCapture&)> Change)
{
    return [Change] {
        // Starts from a copy of the sample, so Sample itself is never changed.
        xhost::JobCapture Capture = Sample();
        Change(Capture);
        return xcapture::EncodeCapture(Capture);
    };
}

class DamagedCaptureFile : public testing::TestWithParam<DamagedFile>
{
};

TEST_P(DamagedCaptureFile, GivesOneClearError)
{
    const std::string Error = ErrorOf(GetParam().Make());
    // Only the expected prefix is compared, so the sample-dependent tail of some messages may
    // vary; the whole error must also fit on one line.
    EXPECT_EQ(Error.substr(0, std::strlen(GetParam().Message)), GetParam().Message) << Error;
    EXPECT_EQ(Error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedCaptureFile,
    testing::Values(
        DamagedFile{"Empty", [] { return std::string(); },
                    "not a capture file (it does not start with the capture magic)"},
        DamagedFile{"WorldFile", [] { return std::string("{\"sections\": []}"); },
                    "not a capture file (it does not start with the capture magic)"},
        DamagedFile{"NewerVersion", Changed([](std::string& F, auto&) { Put32(F, 8, 2); }),
                    "capture format version 2: this build reads version 1"},
        DamagedFile{"ChunkCountLies", Changed([](std::string& F, auto&) { Put32(F, 12, 5); }),
                    "damaged: the header states 5 chunks, the info chunk "},
        DamagedFile{"StoredSizePastTheEnd",
                    Changed([](std::string& F, auto& Starts) { Put64(F, Starts[1] + 8, F.size()); }),
                    "truncated: chunk 1 (block 0) states "},
        DamagedFile{"DecodedSizeOverTheLimit",
                    Changed([](std::string& F, auto& Starts) { Put64(F, Starts[1] + 16, 1ull << 40); }),
                    "damaged: chunk 1 (block 0) states 1099511627776 bytes once decoded, over the reader's limit"},
        DamagedFile{"DecodedSizeLies", Changed([](std::string& F, auto& Starts) { Put64(F, Starts[1] + 16, 100000); }),
                    "damaged: chunk 1 (block 0) does not decompress to its stated size"},
        DamagedFile{"UnknownEncoding", Changed([](std::string& F, auto& Starts) { Put32(F, Starts[1] + 4, 9); }),
                    "damaged: chunk 1 (block 0) has an unknown encoding 9"},
        DamagedFile{"ChunksOutOfOrder", Changed([](std::string& F, auto& Starts) { Put32(F, Starts[0], 3); }),
                    "damaged: chunk 0 (info) has kind 3, not 1"},
        DamagedFile{"ChecksumWrong", Changed([](std::string& F, auto& Starts) { F[Starts[0] + 24] ^= 1; }),
                    "damaged: chunk 0 (info) fails its checksum"},
        DamagedFile{"BytesAfterTheEnd", Changed([](std::string& F, auto&) { F += "x"; }),
                    "damaged: 1 bytes after the last chunk"},
        DamagedFile{"ReferenceToAMissingBlock", Inconsistent([](auto& C) { C.Addresses[0].TargetBlock = 99; }),
                    "damaged: address reference 0 is out of range"},
        DamagedFile{"ReferencePastItsBlock", Inconsistent([](auto& C) {
                        // The reference now starts 7 bytes before its block's end, too near the
                        // end to hold a whole address.
                        C.Addresses[7].Offset = C.Blocks[C.Addresses[7].Block].Bytes.size() - 7;
                    }),
                    "damaged: address reference 7 is out of range"},
        DamagedFile{"TargetPastItsBlock", Inconsistent([](auto& C) { C.Addresses[2].TargetOffset = ~0ull; }),
                    "damaged: address reference 2 is out of range"},
        DamagedFile{"DescriptorOutsideItsBlock", Inconsistent([](auto& C) { C.DescriptorOffset = 1; }),
                    "damaged: the job descriptor lies outside the captured blocks"},
        DamagedFile{"OutputOutsideItsBlock", Inconsistent([](auto& C) { C.OutputOffset += 8; }),
                    "damaged: the output list lies outside the captured blocks"},
        DamagedFile{"RecordedOutputCut", Inconsistent([](auto& C) { C.RecordedOutput.pop_back(); }),
                    "damaged: the recorded output has 7175 bytes, not 7176"},
        DamagedFile{"MisalignmentOutOfRange", Inconsistent([](auto& C) { C.Blocks[1].Misalignment = 64; }),
                    "damaged: block 1 has an alignment out of range"},
        DamagedFile{"BillionBlocks", [] { return HandMadeFile(3).Chunk(1, HandMadeFile::Info(1u << 30, 0)).Bytes(); },
                    "damaged: the info chunk states 1073741824 blocks"},
        DamagedFile{"NoteCountLies",
                    [] { return HandMadeFile(3).Chunk(1, HandMadeFile::Info(1, 0, 0xFFFFFFFFu)).Bytes(); },
                    "damaged: the info chunk is shorter than its content"},
        DamagedFile{"InfoLongerThanItsContent",
                    [] { return HandMadeFile(3).Chunk(1, HandMadeFile::Info(1, 0) + "x").Bytes(); },
                    "damaged: the info chunk is longer than its content"},
        DamagedFile{"AddressesNotWhole",
                    [] {
                        // Three chunks as the header states, but the 25-byte addresses chunk does
                        // not divide into whole references.
                        return HandMadeFile(3)
                            .Chunk(1, HandMadeFile::Info(1, 0))
                            .Chunk(2, HandMadeFile::DescriptorBlock())
                            .Chunk(3, std::string(25, '\0'))
                            .Bytes();
                    },
                    "damaged: the addresses chunk is not a whole number of references"},
        DamagedFile{"MessageCountLies",
                    [] {
                        // The result payload is a zero word and then a message count of 0xFFFFFFFF
                        // with no messages after it. Info flags of 2 make the reader go on to this
                        // fourth chunk.
                        std::string Result;
                        HandMadeFile::Word(Result, 0);
                        HandMadeFile::Word(Result, 0xFFFFFFFFu);
                        return HandMadeFile(4)
                            .Chunk(1, HandMadeFile::Info(1, 2))
                            .Chunk(2, HandMadeFile::DescriptorBlock())
                            .Chunk(3, "")
                            .Chunk(4, Result)
                            .Bytes();
                    },
                    "damaged: the result chunk is shorter than its content"},
        DamagedFile{"BlockTooShortForTheDescriptor",
                    [] {
                        // The block is 447 bytes after its 8-byte header, one byte short of the
                        // 448 the descriptor needs.
                        return HandMadeFile(3)
                            .Chunk(1, HandMadeFile::Info(1, 0))
                            .Chunk(2, std::string(8, '\0') + std::string(447, '\0'))
                            .Chunk(3, "")
                            .Bytes();
                    },
                    "damaged: the job descriptor lies outside the captured blocks"}),
    xtest::CaseName());

// A hand-made file that holds together is read: the table's hand-made files fail for what they
// change, not for how they are made.
TEST(CaptureFile, HandMadeFileOfOneDescriptorIsRead)
{
    const std::string File = HandMadeFile(3)
                                 .Chunk(1, HandMadeFile::Info(1, 0))
                                 .Chunk(2, HandMadeFile::DescriptorBlock())
                                 .Chunk(3, "")
                                 .Bytes();
    // With flags 0 and no result chunk the capture reads back as not completed.
    const xhost::JobCapture Read = xcapture::DecodeCapture(File);
    ASSERT_EQ(Read.Blocks.size(), 1u);
    EXPECT_EQ(Read.Blocks[0].Bytes.size(), 448u);
    EXPECT_FALSE(Read.bCompleted);
}
} // namespace
