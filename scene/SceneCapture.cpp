/*
 * Turns a captured job into text in the scene language. Every block except the descriptor's is
 * written as named data, followed by the addresses between the blocks. The descriptor is then
 * rewritten as io and ro entries naming whole blocks, its parameter block with any address at its
 * start, and the output block. When the job completed, the recorded output and messages follow as
 * the expectation. The descriptor block itself is never written as data, which is why any address
 * into it, or any entry that is not a whole block, throws SceneError.
 */
#include "SceneCapture.h"

#include "SceneFile.h"
#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"

#include <cstring>
#include <sstream>

namespace xscene
{
namespace
{
// Offsets of entries and parameters are measured from the descriptor's start, beginning at
// UserData.
constexpr std::uint64_t UserDataOffset = offsetof(XJobDescriptor, UserData);

// For example, index 3 gives the name b3.
std::string BlockName(std::uint32_t Index)
{
    std::string Name = std::to_string(Index);
    Name.insert(Name.begin(), 'b');
    return Name;
}

/// The reference stored at byte Offset of the descriptor's block, or null.
const xhost::CapturedAddress* ReferenceAt(const xhost::JobCapture& Capture, std::uint64_t Offset)
{
    // Matches the address recorded at Offset bytes past the descriptor's start, inside the
    // descriptor's block.
    for (const xhost::CapturedAddress& Each : Capture.Addresses)
    {
        if (Each.Block == Capture.DescriptorBlock && Each.Offset == Capture.DescriptorOffset + Offset)
        {
            return &Each;
        }
    }
    return nullptr;
}
} // namespace

std::string CaptureToScene(const xhost::JobCapture& Capture, const std::string& Title)
{
    xhost::ValidateCapture(Capture);
    const std::uint8_t* Descriptor = Capture.Blocks[Capture.DescriptorBlock].Bytes.data() + Capture.DescriptorOffset;
    XJobDescriptorHeader Header;
    std::memcpy(&Header, Descriptor, sizeof(Header));
    // The counts are widened before they are added, so their sum cannot wrap.
    const std::uint64_t Entries = std::uint64_t{Header.NumIOEntries} + Header.NumROEntries;
    // Each entry takes 16 bytes: its address, then a 32-bit size at +8; for example, 2 io entries
    // and 1 ro entry put the parameters at UserDataOffset + 48.
    const std::uint64_t ParamsOffset = UserDataOffset + Entries * 16;
    // The parameter block must fit inside the descriptor before its bytes are copied below.
    if (ParamsOffset + sizeof(FXActorRadiusCheckParams) > sizeof(XJobDescriptor))
    {
        throw SceneError("the job's parameter block lies outside its descriptor");
    }
    for (const xhost::CapturedAddress& Each : Capture.Addresses)
    {
        if (Each.TargetBlock == Capture.DescriptorBlock)
        {
            throw SceneError("an address points into the job descriptor's block");
        }
    }

    std::ostringstream Out;
    Out << "# " << Title << ": a captured job in the scene language\n";
    for (const std::string& Note : Capture.Notes)
    {
        Out << "# not captured: " << Note << '\n';
    }
    // Indexes are kept from the capture, so the block names match the ones used in the address
    // lines.
    for (std::uint32_t Index = 0; Index < Capture.Blocks.size(); ++Index)
    {
        if (Index == Capture.DescriptorBlock)
        {
            continue;
        }
        const xhost::CapturedBlock& Block = Capture.Blocks[Index];
        Out << "\n# " << BlockName(Index) << ": " << Block.Role;
        if (Block.Misalignment % 16 != 0)
        {
            Out << " (captured " << Block.Misalignment % 16 << " bytes past a 16-byte boundary)";
        }
        Out << '\n' << FormatBlock(BlockName(Index), Block.Bytes);
    }
    // Addresses once every block is declared.
    Out << "\n# the addresses between the blocks\n";
    // Addresses stored in the descriptor's block are left out here; they reappear as the entries
    // and the params address below.
    for (const xhost::CapturedAddress& Each : Capture.Addresses)
    {
        if (Each.Block != Capture.DescriptorBlock)
        {
            Out << "address " << BlockName(Each.Block) << ' ' << Each.Offset << ' ' << BlockName(Each.TargetBlock)
                << ' ' << Each.TargetOffset << '\n';
        }
    }

    Out << "\n# the job descriptor\n";
    for (std::uint64_t Entry = 0; Entry < Entries; ++Entry)
    {
        // The io entries come first, then the ro entries, as the header counts them.
        const char* Kind = Entry < Header.NumIOEntries ? "io" : "ro";
        const xhost::CapturedAddress* Reference = ReferenceAt(Capture, UserDataOffset + Entry * 16);
        std::int32_t Size;
        std::memcpy(&Size, Descriptor + UserDataOffset + Entry * 16 + 8, 4);
        // An entry must point at offset 0 of a block whose byte size equals the entry's size, or
        // the scene cannot name it as a block.
        if (Reference == nullptr || Reference->TargetOffset != 0 || Size < 0 ||
            std::uint64_t(Size) != Capture.Blocks[Reference->TargetBlock].Bytes.size())
        {
            std::ostringstream Message;
            Message << Kind << " entry " << Entry << " is not a whole captured block (null, or part of a larger one)";
            throw SceneError(Message.str());
        }
        Out << Kind << ' ' << BlockName(Reference->TargetBlock) << '\n';
    }

    std::vector<std::uint8_t> Params(Descriptor + ParamsOffset,
                                     Descriptor + ParamsOffset + sizeof(FXActorRadiusCheckParams));
    Out << FormatBlock("params", Params);
    // Only an address stored at offset 0 of the parameters is written; any other address stored in
    // the descriptor goes unwritten.
    if (const xhost::CapturedAddress* Output = ReferenceAt(Capture, ParamsOffset))
    {
        Out << "address params 0 " << BlockName(Output->TargetBlock) << ' ' << Output->TargetOffset << '\n';
    }
    Out << "params params\n";
    // The output list must be a captured block that starts at offset 0 and has exactly
    // OutputBufferSize bytes.
    if (Capture.OutputBlock == xhost::NoBlock || Capture.OutputOffset != 0 ||
        Capture.Blocks[Capture.OutputBlock].Bytes.size() != Header.OutputBufferSize)
    {
        throw SceneError("the output list is not a whole captured block of the descriptor's output size");
    }
    Out << "output " << BlockName(Capture.OutputBlock) << '\n';
    // Only a completed run has output and messages recorded to expect.
    if (Capture.bCompleted)
    {
        Out << '\n' << FormatExpectation(SceneResult{Capture.RecordedOutput, Capture.RecordedMessages});
    }
    return Out.str();
}
} // namespace xscene
