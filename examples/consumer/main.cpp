// A small host of a game team's own: loads the radius check module, builds a world from a world file,
// runs a few queries and prints what each one found; with --capture, it keeps the first query's job as
// a capture file, which radius-check replay runs again.
//
//   consumer [--capture FILE] MODULE WORLD.json [X,Y,Z RADIUS ...]

#include "CaptureFile.h"
#include "JobRunner.h"
#include "MessageSinks.h"
#include "WorldBuild.h"
#include "WorldFile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct Sphere
{
    float X, Y, Z, Radius;
};

bool ReadSphere(const char* Centre, const char* Radius, Sphere& Out)
{
    return std::sscanf(Centre, "%f,%f,%f", &Out.X, &Out.Y, &Out.Z) == 3 && std::sscanf(Radius, "%f", &Out.Radius) == 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::string CapturePath;
    if (argc > 2 && std::string(argv[1]) == "--capture")
    {
        CapturePath = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc % 2 == 0)
    {
        std::cerr << "usage: consumer [--capture FILE] MODULE WORLD.json [X,Y,Z RADIUS ...]\n";
        return 2;
    }
    std::vector<Sphere> Spheres;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        Sphere Each{};
        if (!ReadSphere(argv[i], argv[i + 1], Each))
        {
            std::cerr << "consumer: not a sphere: " << argv[i] << ' ' << argv[i + 1] << '\n';
            return 2;
        }
        Spheres.push_back(Each);
    }
    if (Spheres.empty())
    {
        Spheres = {{0.f, 0.f, 1.f, 4.f}, {10.f, 0.f, 0.5f, 2.f}};
    }

    try
    {
        const xworld::WorldLoad Load = xworld::LoadWorldFile(argv[2]);
        if (!Load)
        {
            std::cerr << "consumer: " << Load.Error.Message() << '\n';
            return 2;
        }
        const xgame::BuiltWorld World = xworld::BuildWorld(*Load.Loaded);
        const xhost::LoadedModule Module = xhost::LoadedModule::Load(argv[1]);
        Module.InstallSink(&xhost::StderrSink);

        // An ordinary narrowing a game team's code may hold; it compiles only while the project keeps its
        // own warning flags (-Wconversion, -Werror) to itself.
        const int QueryCount = static_cast<int>(Spheres.size());
        short Shown = QueryCount;

        for (const Sphere& Each : Spheres)
        {
            xhost::RadiusQuery Query;
            Query.Location = {Each.X, Each.Y, Each.Z};
            Query.Radius = Each.Radius;
            Query.ChannelMask = 0xFFFFFFFFu;
            xhost::JobOutput Out;
            const bool bCapture = !CapturePath.empty() && &Each == &Spheres.front();
            xhost::JobCapture Capture;
            xhost::RunRadiusCheckJob(Module, {&World.Manager(), World.Matrices()}, Query, Out.List, nullptr,
                                     bCapture ? &Capture : nullptr);
            if (bCapture)
            {
                // This host's sink prints messages rather than keeping them: the capture records none.
                xhost::CompleteCapture(Capture, {});
                std::ofstream File(CapturePath, std::ios::binary | std::ios::trunc);
                File << xcapture::EncodeCapture(Capture);
                if (!File.flush())
                {
                    std::cerr << "consumer: cannot write " << CapturePath << '\n';
                    return 1;
                }
            }
            std::cout << "query at (" << Each.X << ", " << Each.Y << ", " << Each.Z << ") radius " << Each.Radius
                      << ": " << Out.List.Num() << " of " << Out.List.NumResultsOffered << " hits\n";
            for (INT i = 0; i < Out.List.Num(); ++i)
            {
                const XActorCheckResult& Hit = Out.List.Results[i];
                std::cout << "  actor " << Hit.Actor << " in section " << static_cast<int>(Hit.FloatingSectionIndex)
                          << ", Time " << Hit.Time << '\n';
            }
        }
        std::cout << Shown << " queries\n";
    }
    catch (const std::exception& Error)
    {
        std::cerr << "consumer: " << Error.what() << '\n';
        return 1;
    }
    return 0;
}
