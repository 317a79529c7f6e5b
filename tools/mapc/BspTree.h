// The BSP tree of the world: axial splits on brush bounds, chosen by a surface-area cost, down to
// leaves that list every brush and face whose bounds overlap them.
#pragma once

#include <vector>

#include "tools/mapc/BspData.h"
#include "tools/mapc/PlaneTable.h"

namespace mapc {

struct Bounds {
    Vec3 mins, maxs;
};

struct TreeItem {
    int index;  // brush or face index in the file
    Bounds bounds;
};

// Fills nodes, leaves, leafBrushes and leafFaces of out. The root is always a node (node 0).
void MAPC_BuildTree(const std::vector<TreeItem>& brushes, const std::vector<TreeItem>& faces, PlaneTable& planes,
                    BspData& out);

}  // namespace mapc
