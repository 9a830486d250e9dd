/*
 * Writes bench's progress to standard error. WorldAnnouncement sizes the world file once and
 * speaks only when it is at least AnnouncedWorldBytes. ProgressLine rewrites one line on a
 * terminal; elsewhere it prints the start and each new tenth of the queries.
 */
#include "BenchProgress.h"

#include "DisplayText.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace radiuscheck
{
WorldAnnouncement::WorldAnnouncement(const std::string& Path)
{
    std::error_code Unreadable; // LoadWorld reports it
    const std::uintmax_t Bytes = std::filesystem::file_size(Path, Unreadable);
    m_big = !Unreadable && Bytes >= AnnouncedWorldBytes;
    if (m_big)
    {
        // The size is shown in whole MiB, rounded down, so a 3.5 MiB file shows as 3.
        std::fprintf(stderr, "bench: reading %s (%ju MiB)\n", Displayable(Path).c_str(), Bytes >> 20);
        std::fflush(stderr);
    }
}

void WorldAnnouncement::Building(const xworld::World& Where) const
{
    if (m_big)
    {
        std::fprintf(stderr, "bench: building the octrees of %zu sections, %zu components\n", Where.Sections.size(),
                     xworld::CountComponents(Where));
        std::fflush(stderr);
    }
}

ProgressLine::ProgressLine(std::size_t Total)
    : m_total(Total)
    , m_terminal(isatty(STDERR_FILENO) != 0)
{
}

ProgressLine::~ProgressLine()
{
    if (m_terminal && m_shown != m_total)
    {
        std::fprintf(stderr, "\n");
    }
}

void ProgressLine::Show(std::size_t Done)
{
    // For example, 250 queries with 30 done is tenth 1. Off a terminal, a line is printed only
    // when this value rises.
    const std::size_t Tenth = Done * 10 / m_total;
    if (m_terminal)
    {
        std::fprintf(stderr, "\rbench: %zu / %zu queries", Done, m_total);
    }
    else if (Done == 0 || Tenth > m_lastTenth)
    {
        std::fprintf(stderr, "bench: %zu / %zu queries\n", Done, m_total);
    }
    m_lastTenth = Tenth;
    m_shown = Done;
    // On a terminal, the line is closed once everything is done, and the destructor then has
    // nothing to end.
    if (m_terminal && Done == m_total)
    {
        std::fprintf(stderr, "\n");
    }
    std::fflush(stderr);
}
} // namespace radiuscheck
