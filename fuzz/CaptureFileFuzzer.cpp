// Capture-file fuzz target: any bytes either give a capture or one line saying what is wrong. A capture
// that is accepted must hold together (laid out for a replay, every reference written within its
// block), and write back to bytes that read as the same capture.

#include "FuzzTarget.h"

#include "CaptureFile.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xfuzz::AbortOnTrap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    xhost::JobCapture Capture;
    try
    {
        Capture = xcapture::DecodeCapture(Bytes);
    }
    catch (const xcapture::CaptureFileError& Error)
    {
        const std::string Message = Error.what();
        if (Message.empty() || Message.find('\n') != std::string::npos)
        {
            xfuzz::Fail("an error that is not one line", Message);
        }
        return 0;
    }

    // Laying it out writes every reference; a reference outside its block would be caught here.
    const xhost::ReplayMemory Memory(Capture);
    (void)Memory.Descriptor();

    const std::string Written = xcapture::EncodeCapture(Capture);
    const xhost::JobCapture Again = xcapture::DecodeCapture(Written);
    if (xcapture::EncodeCapture(Again) != Written)
    {
        xfuzz::Fail("an accepted capture reads back as another capture", std::to_string(Written.size()) + " bytes");
    }
    return 0;
}
