#pragma once
// Floating-point classification for the job's input checks, in one place per platform: the C
// runtime's _isnan and _finite on Windows, the standard library elsewhere. Both forms take the value
// widened to double, so a float is tested exactly as the Windows runtime tests it.

#if defined(_WIN32)
#    include <float.h>
#else
#    include <cmath>
#endif

namespace XJob
{
/// True when Value is a NaN (quiet or signalling, either sign).
inline bool XIsNaN(double Value)
{
#if defined(_WIN32)
    return _isnan(Value) != 0;
#else
    return std::isnan(Value);
#endif
}

/// True when Value is neither infinite nor a NaN.
inline bool XIsFinite(double Value)
{
#if defined(_WIN32)
    return _finite(Value) != 0;
#else
    return std::isfinite(Value);
#endif
}
} // namespace XJob
