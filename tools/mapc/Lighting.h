// Lightmaps: per-face rectangles with a one-texel border packed into 128 x 128 RGB pages, lit by
// point lights with linear fall-off, an ambient term and optional brush shadows.
#pragma once

#include <vector>

#include "tools/mapc/BspData.h"
#include "tools/mapc/BspTree.h"

namespace mapc {

struct PointLight {
    Vec3 origin;
    double intensity = 300;
    Vec3 color{1, 1, 1};
};

struct Occluder {
    Bounds bounds;
    std::vector<Plane> planes;
};

struct LitFace {
    int face = 0;           // index into BspData::faces
    Winding winding;        // the face's points, in the order of its vertices
    Plane plane;
};

struct LightingSetup {
    double luxelSize = 16;
    double ambient = 20;
    bool shadows = true;
};

// Gives every listed face its lightmap rectangle and fills the faces' lm fields, the lightmap
// coordinates of their vertices and the lightmaps lump.
void MAPC_BuildLightmaps(const std::vector<LitFace>& faces, const std::vector<PointLight>& lights,
                         const std::vector<Occluder>& occluders, const LightingSetup& setup, BspData& out);

}  // namespace mapc
