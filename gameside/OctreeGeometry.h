#pragma once
// The cube and loose box of every octree node, computed with the same single-precision operations, in
// the same order, as the job's walk computes them, so that what the builder places and the validator
// accepts is exactly what the query prunes by.

#include "Core/XJobShared/XBase/XVector.h"
#include "Engine/XJobShared/Collision/XOctree.h"

namespace xgame
{
/// A node's cube: centre and half-size on every axis.
struct NodeCube
{
    float Center[3];
    float Extent;
};

/// An axis-aligned box, minimum and maximum corners.
struct Box3
{
    float Min[3];
    float Max[3];
};

/// The fixed cube of the root: centred on the origin, half-size 2^18.
inline NodeCube RootCube()
{
    return {{0.f, 0.f, 0.f}, XOctree::RootExtent};
}

/// Cube of child i (+X for bit 2, +Y for bit 1, +Z for bit 0): centre moved by half the parent's
/// half-size towards the octant, the sign converted to float and multiplied.
inline NodeCube ChildCube(const NodeCube& Parent, int i)
{
    const float ChildExtent = 0.5f * Parent.Extent;
    NodeCube Child{};
    const int AxisBits[3] = {4, 2, 1};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const float Sign = (i & AxisBits[Axis]) != 0 ? 1.f : -1.f;
        Child.Center[Axis] = Parent.Center[Axis] + Sign * ChildExtent;
    }
    Child.Extent = ChildExtent;
    return Child;
}

/// Loose box of a non-root node: its centre plus and minus twice its half-size.
inline Box3 LooseBox(const NodeCube& Cube)
{
    const float LooseExtent = Cube.Extent * 2.0f;
    Box3 Box{};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Box.Min[Axis] = Cube.Center[Axis] - LooseExtent;
        Box.Max[Axis] = Cube.Center[Axis] + LooseExtent;
    }
    return Box;
}

/// The box the query tests at the root: the all-components box halved and recentred, which rounding
/// can make slightly different from the stored corners.
inline Box3 RootTestBox(const XVector4& AllMin, const XVector4& AllMax)
{
    const float Mins[3] = {AllMin.X, AllMin.Y, AllMin.Z};
    const float Maxs[3] = {AllMax.X, AllMax.Y, AllMax.Z};
    Box3 Box{};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const float Extent = (Maxs[Axis] - Mins[Axis]) * 0.5f;
        const float Center = Mins[Axis] + Extent;
        Box.Min[Axis] = Center - Extent;
        Box.Max[Axis] = Center + Extent;
    }
    return Box;
}

/// True when Inner lies within Outer, bounds included. Written as the query's pruning test: a query box
/// that touches Inner is then never pruned by Outer (the query prunes only when Outer's maximum lies
/// below, or its minimum above, the query box on some axis, so a NaN bound of Outer never prunes).
inline bool LiesWithin(const Box3& Inner, const Box3& Outer)
{
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (Outer.Max[Axis] < Inner.Max[Axis] || Inner.Min[Axis] < Outer.Min[Axis])
        {
            return false;
        }
    }
    return true;
}
} // namespace xgame
