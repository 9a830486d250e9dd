#pragma once
// The job's view over its descriptor: typed access to the parameter block, the IO entries and the
// user-data slots, with every index, size and pointer checked. Owns nothing and copies nothing.

#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XJob/XArrayDescriptor.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobDescriptor.h"

class XJobArgumentsCPU
{
public:
    static constexpr const char* SourceFile = "Src/Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h";

    XJobArgumentsCPU(const XJobDescriptor* InJobDescriptor, QWORD InScratchMemoryHandle, UINT InHostValue)
        : m_jobDescriptor(InJobDescriptor)
        , m_scratchMemoryHandle(InScratchMemoryHandle)
        , m_hostValue(InHostValue)
    {
        XJobAssert(SourceFile, 32, m_jobDescriptor, "m_jobDescriptor");
        XJobAssert(SourceFile, 33, m_scratchMemoryHandle, "m_scratchMemoryHandle");
    }

    /// The single T that IO entry Index holds; its size must be exactly sizeof(T).
    template <typename T>
    T* GetIOEntry(INT index) const
    {
        XJobAssertOp(SourceFile, 46, index, GreaterEqual, 0, "index", "0");
        XJobAssertOp(SourceFile, 47, static_cast<UINT>(index), Less, m_jobDescriptor->Header.NumIOEntries,
                     "static_cast<UINT>(index)", "m_jobDescriptor->Header.NumIOEntries");
        XJobAssert(SourceFile, 49, static_cast<INT>(sizeof(T)) == GetDmaListSize(index),
                   "sizeof(T) == GetDmaListSize( index )");
        T* data = reinterpret_cast<T*>(static_cast<UPTRINT>(GetDmaListAddress(index)));
        XJobAssertPointer(SourceFile, 52, data, "Bad pointer: data");
        return data;
    }

    /// Describes IO entry Index as an array of T; its size must be a whole multiple of sizeof(T).
    template <typename T>
    XArrayDescriptor& GetIOArray(XArrayDescriptor& Descriptor, INT index) const
    {
        XJobAssertOp(SourceFile, 69, index, GreaterEqual, 0, "index", "0");
        XJobAssertOp(SourceFile, 70, static_cast<UINT>(index), Less, m_jobDescriptor->Header.NumIOEntries,
                     "static_cast<UINT>(index)", "m_jobDescriptor->Header.NumIOEntries");
        XJobAssert(SourceFile, 72, GetDmaListSize(index) % static_cast<INT>(sizeof(T)) == 0,
                   "GetDmaListSize( index ) % sizeof(T) == 0");
        void* Data = reinterpret_cast<void*>(static_cast<UPTRINT>(GetDmaListAddress(index)));
        const UINT Num = static_cast<UINT>(GetDmaListSize(index) / static_cast<INT>(sizeof(T)));
        Descriptor = XArrayDescriptor(Data, Num);
        return Descriptor;
    }

    /// The 8-byte value of user-data slot Index (the first half of unit Index).
    QWORD GetUserDataSlot(INT index) const
    {
        XJobAssertOp(SourceFile, 116, index, GreaterEqual, 0, "index", "0");
        XJobAssertOp(SourceFile, 117, index, Less, XJobRuntimeCPU::XJOB_CPU_NUM_USER_DATA_SLOTS, "index",
                     "XJobRuntimeCPU::XJOB_CPU_NUM_USER_DATA_SLOTS");
        return XJob::ReadUnaligned<QWORD>(m_jobDescriptor->UserData + 16 * index);
    }

    /// The job's typed parameter block, right after the last entry; it must end within UserData.
    template <typename T>
    const T* GetUserData() const
    {
        XJobAssert(SourceFile, 147, alignof(T) <= 16, "__alignof(T) <= 16");
        const std::uint64_t ByteOffset = GetUserDataByteOffset();
        // Computed without wrap-around, so entry counts past the end of UserData fail too.
        XJobAssert(SourceFile, 153, ByteOffset + sizeof(T) <= sizeof(m_jobDescriptor->UserData),
                   "sizeof(T) <= sizeof(m_jobDescriptor->UserData) - ByteOffset");
        return reinterpret_cast<const T*>(m_jobDescriptor->UserData + ByteOffset);
    }

    /// Size in bytes of IO or RO entry Index.
    INT GetDmaListSize(INT index) const
    {
        CheckEntryIndex(195, index);
        return XJob::ReadUnaligned<INT>(EntryAddress(index) + offsetof(XJobDmaEntry, DmaListSize));
    }

    /// Main-memory address of IO or RO entry Index.
    QWORD GetDmaListAddress(INT index) const
    {
        CheckEntryIndex(215, index);
        return XJob::ReadUnaligned<QWORD>(EntryAddress(index) + offsetof(XJobDmaEntry, DmaListAddress));
    }

    /// True when the host's output buffer is exactly Size bytes.
    bool VerifyOutputBufferSize(UINT Size) const { return m_jobDescriptor->Header.OutputBufferSize == Size; }

    std::uint64_t GetUserDataByteOffset() const
    {
        return (static_cast<std::uint64_t>(m_jobDescriptor->Header.NumIOEntries) +
                m_jobDescriptor->Header.NumROEntries) *
               sizeof(XJobDmaEntry);
    }

private:
    void CheckEntryIndex(int FirstLine, INT index) const
    {
        XJobAssertOp(SourceFile, FirstLine, index, GreaterEqual, 0, "index", "0");
        XJobAssertOp(SourceFile, FirstLine + 1, static_cast<UINT>(index), Less,
                     m_jobDescriptor->Header.NumIOEntries + m_jobDescriptor->Header.NumROEntries,
                     "static_cast<UINT>(index)",
                     "m_jobDescriptor->Header.NumIOEntries + m_jobDescriptor->Header.NumROEntries");
    }

    const std::uint8_t* EntryAddress(INT index) const
    {
        return m_jobDescriptor->UserData + sizeof(XJobDmaEntry) * static_cast<UINT>(index);
    }

    const XJobDescriptor* m_jobDescriptor; ///< the host's descriptor; never written
    QWORD m_scratchMemoryHandle;           ///< must be non-zero; this job does not otherwise use it
    [[maybe_unused]] UINT m_hostValue;     ///< the entry's third argument; stored, never read
};
