#pragma once
// NaN and finiteness tests of the platform's C runtime, in one place.

#if defined(_WIN32)
#  include <float.h>
#else
#  include <cmath>
#endif

/// True when Value is a NaN.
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
