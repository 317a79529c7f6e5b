// Tessellation of Quake III bezier patches (grids of biquadratic 3x3 sub-patches).
#pragma once

#include <cstdint>
#include <vector>

#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

// The most segments per sub-patch along a direction.
constexpr int kPatchSegments = 8;
// How far, in world units, the triangles of a curved direction may stray from its surface.
constexpr float kPatchTolerance = 0.5f;

// Appends the vertices and triangles of a patch of width x height control points (row-major,
// both odd and at least 3). Each grid vertex is computed once, so neighbouring sub-patches
// share their seams; a vertex on a patch edge depends only on that edge's three control
// points, bitwise, whichever way round the edge is stored. Triangles are wound like the map's
// polygons (their geometric normal agrees with the vertex normals). Indices are absolute
// into vertices. False, with nothing appended, for a size that is not a patch or a
// segment count outside 1..64.
bool tessellatePatch(const BSPVertex* control, int width, int height, int segments,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices);
// The same with segmentsX per sub-patch along a row and segmentsY down a column.
bool tessellatePatch(const BSPVertex* control, int width, int height, int segmentsX, int segmentsY,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices);

struct PatchGrid {
    const BSPVertex* control = nullptr;  // width x height control points, row-major
    int width = 0, height = 0;
    // Whether the patch is drawn with its lightmap coordinates and with its colours.
    bool lightmapCoords = false, colours = false;
};

// Segments per sub-patch along the rows and down the columns of a patch.
struct PatchSegments {
    int alongRows = 0, alongColumns = 0;
};

// The segment counts of a map's patches. A direction takes the fewest segments (at most
// kPatchSegments) that keep its triangles within tolerance world units of the surface and its
// texture coordinates within a texel of a 256-texel image (and, where drawn, its lightmap
// coordinates within half a lightmap texel and its colours within 2 of 255): one where it is
// straight. Patches that share a sub-patch edge (three control points, either way round) then
// take the larger count along it, so both produce the same vertices there and no crack opens.
// {0, 0} for a grid of a size that is no patch. Costs one pass over the control points and a
// hash lookup per edge span.
std::vector<PatchSegments> patchSegments(const std::vector<PatchGrid>& grids, float tolerance = kPatchTolerance);

}  // namespace vok::scene
