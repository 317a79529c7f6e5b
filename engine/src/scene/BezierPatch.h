// Tessellation of Quake III bezier patches (grids of biquadratic 3x3 sub-patches).
#pragma once

#include <cstdint>
#include <vector>

#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

// Segments per sub-patch along a curved direction. Every patch uses the same count, so two
// patches that share a curved edge of control points produce the same vertices along it.
constexpr int kPatchSegments = 8;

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

// Whether the patch is straight along its rows (alongRows) and down its columns: every middle
// control point of a sub-patch in that direction lies halfway between its neighbours in
// position, texture and lightmap coordinates and colour, so one segment there gives the same
// surface as many. Normals are not compared. Same sizes as tessellatePatch.
void patchStraightness(const BSPVertex* control, int width, int height, bool& alongRows, bool& alongColumns);

}  // namespace vok::scene
