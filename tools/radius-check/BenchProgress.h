#pragma once
// What bench shows on standard error while it works: what it does with a big world before the run,
// then the queries done.

#include "World.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace radiuscheck
{
/// World files from this size on take long enough to read and build that bench says what it is doing.
inline constexpr std::uintmax_t AnnouncedWorldBytes = std::uintmax_t{1} << 20;

/// Says when a big world is read and built; small worlds say nothing.
class WorldAnnouncement
{
public:
    /// Says that Path is being read, when it is big.
    explicit WorldAnnouncement(const std::string& Path);
    /// Says that Where's octrees are being built, when its file was big.
    void Building(const xworld::World& Where) const;

private:
    bool m_big = false;
};

/// Progress: one line rewritten on a terminal, else the start and a line per tenth.
class ProgressLine
{
public:
    explicit ProgressLine(std::size_t Total);
    /// Ends a line left open on a terminal, so that an error message starts a line of its own.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(std::size_t Done);

private:
    std::size_t m_total;
    bool m_terminal;
    std::size_t m_lastTenth = 0;
    std::size_t m_shown = 0;
};
} // namespace radiuscheck
