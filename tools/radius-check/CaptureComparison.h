#pragma once
// What differs between two runs of one captured job: each difference named by result number and
// field (or list count), with both values; then the messages.

#include <cstdint>
#include <string>
#include <vector>

namespace radiuscheck
{
/// One line per differing field of the output list ("result 3 Time: recorded 0.25 (0x3e800000), now
/// 0.5 (0x3f000000)") and per differing message. Empty when both are the same. Before and After name
/// the two runs ("recorded" and "now", or the two modules).
std::vector<std::string> DescribeOutputDifferences(const std::vector<std::uint8_t>& Recorded,
                                                   const std::vector<std::uint8_t>& Now, const std::string& Before,
                                                   const std::string& After);
std::vector<std::string> DescribeMessageDifferences(const std::vector<std::string>& Recorded,
                                                    const std::vector<std::string>& Now, const std::string& Before,
                                                    const std::string& After);
} // namespace radiuscheck
