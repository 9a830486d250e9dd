#pragma once
// Plain float vectors as game-side records store them. Storage types: math happens in the code that
// uses them, in the order the job fixes for bit-identical results.

#include <cstddef>

/// Three consecutive floats: locations and normals in records.
struct XVector3
{
    float X;
    float Y;
    float Z;
};
static_assert(sizeof(XVector3) == 12);

/// Four consecutive floats; W must be 0 wherever boxes are compared four lanes at once.
struct XVector4
{
    float X;
    float Y;
    float Z;
    float W;
};
static_assert(sizeof(XVector4) == 16);
static_assert(offsetof(XVector4, W) == 12);
