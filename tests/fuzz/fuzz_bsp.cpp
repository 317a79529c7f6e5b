// libFuzzer target: any bytes as a map file. A valid result is walked the way the trace, the
// physics and the renderer walk it, so that a missed check shows as an out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vok/scene/Q3BSP.h"

using namespace vok::scene;

namespace {

// Indices read from the map are used as stored, with no bounds checks here, so any index that
// isValid() lets through but that is out of range shows up as a bad read. Values are summed only
// to keep the reads live.
float walk(const Q3BSP& m) {
    float sum = 0;
    const BSPVertex* v = m.BSPVertices();
    for (int i = 0; i < m.numFaces(); ++i) {
        const BSPFace& f = m.faces()[i];
        sum += m.surfaces()[f.texture].contents;
        if (f.lm_index >= 0) sum += m.lightmaps()[f.lm_index].map[0][0][0];
        if (f.effect >= 0 && m.effects()[f.effect].brush >= 0) sum += m.brushes()[m.effects()[f.effect].brush].texture;
        // Mesh-vertex entries are offsets from the face's first vertex: with vertex 10 and
        // meshvert value 2, the read is v[12].
        for (int k = 0; k < f.n_meshverts; ++k) sum += v[f.vertex + m.meshverts()[f.meshvert + k]].position.x;
        for (int k = 0; k < f.n_vertexes; ++k) sum += v[f.vertex + k].normal.y;
    }
    for (int i = 0; i < m.numBSPModels(); ++i) {
        const BSPModel& md = m.BSPModels()[i];
        // Each model owns a contiguous brush range [brush, brush + n_brushes).
        for (int b = md.brush; b < md.brush + md.n_brushes; ++b) {
            const BSPBrush& br = m.brushes()[b];
            sum += m.surfaces()[br.texture].contents;
            for (int s = br.brushside; s < br.brushside + br.n_brushsides; ++s)
                sum += m.planes()[m.brushsides()[s].plane].d + m.surfaces()[m.brushsides()[s].texture].contents;
        }
        for (int f = md.face; f < md.face + md.n_faces; ++f) sum += m.faces()[f].type;
    }
    const BSPVisData& vis = m.visData();
    // An iterative depth-first walk from root node 0.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        const BSPNode& node = m.nodes()[n];
        sum += m.planes()[node.plane].d;
        for (int c : node.children) {
            if (c >= 0) {
                stack.push_back(c);
                continue;
            }
            // A negative child encodes a leaf as -(c + 1): c = -1 is leaf 0 and c = -3 is leaf 2.
            const BSPLeaf& leaf = m.leaves()[-(c + 1)];
            for (int k = 0; k < leaf.n_leafbrushes; ++k) sum += m.brushes()[m.leafbrushes()[leaf.leafbrush + k]].n_brushsides;
            for (int k = 0; k < leaf.n_leaffaces; ++k) sum += m.faces()[m.leaffaces()[leaf.leafface + k]].n_vertexes;
            // Reads one byte of the cluster's row; rows are sz_vecs bytes long.
            if (leaf.cluster >= 0 && vis.n_vecs > 0) sum += vis.vecs[leaf.cluster * vis.sz_vecs + (vis.n_vecs - 1) / 8];
        }
    }
    return sum + static_cast<float>(m.entities().length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Q3BSP map(data, size, "fuzz.bsp", nullptr, nullptr, 1.0f);
    if (map.isValid()) {
        // volatile stops the compiler from discarding the walk.
        volatile float sink = walk(map);
        (void)sink;
    }
    return 0;
}
