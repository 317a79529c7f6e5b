/*
 * Helpers for the map loader tests, built on PhysicsFS and the raw Q3 layout. forEachArchiveMap
 * swaps out the whole search path, mounts each OpenArena archive alone so that "maps/x.bsp" opens
 * that archive's copy, then puts the old path back. readFile, lump, setLump and recordAt address a
 * raw map image by byte position, taken from the header's lump table and the per-lump recordSize
 * table. checkMap validates a loaded map on its own and reports the first bad index or float as a
 * short label with its number.
 */
#include "tests/support/BspTesting.h"

#include <physfs.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>

#include "tests/support/OpenArena.h"

namespace bsptest {

namespace fs = std::filesystem;

int forEachArchiveMap(const std::function<void(const std::string&)>& visit) {
    // An archive can be on the search path only once: take the search path down, mount one
    // archive at a time, then restore it.
    std::vector<std::string> saved;
    // The list comes back in search order and is freed with PHYSFS_freeList. Each entry's mount
    // point is kept so the restore can reuse it, with "/" when none is reported.
    char** path = PHYSFS_getSearchPath();
    for (char** p = path; p && *p; ++p) saved.emplace_back(*p);
    PHYSFS_freeList(path);
    std::vector<std::string> mountPoints;
    for (const std::string& p : saved) {
        const char* mp = PHYSFS_getMountPoint(p.c_str());
        mountPoints.emplace_back(mp ? mp : "/");
    }
    // With nothing else mounted, map names resolve only inside the one archive mounted below.
    for (const std::string& p : saved) PHYSFS_unmount(p.c_str());

    int count = 0;
    for (const std::string& pak : openarena::archives()) {
        // An archive that fails to mount is skipped and adds nothing to the count.
        if (!PHYSFS_mount(pak.c_str(), nullptr, 1)) continue;
        std::vector<std::string> maps;
        char** list = PHYSFS_enumerateFiles("maps");
        for (char** f = list; list && *f; ++f) {
            std::string n = *f;
            // Names must be longer than ".bsp" itself. Sorting gives each archive a stable
            // visiting order.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bsp") == 0) maps.push_back("maps/" + n);
        }
        PHYSFS_freeList(list);
        std::sort(maps.begin(), maps.end());
        for (const std::string& m : maps) {
            // visit runs while the archive is still mounted, with a label such as
            // "archive.pk3:maps/x.bsp".
            visit(fs::path(pak).filename().string() + ":" + m);
            ++count;
        }
        PHYSFS_unmount(pak.c_str());
    }
    // Appending in the saved order rebuilds the original search order.
    for (std::size_t i = 0; i < saved.size(); ++i) PHYSFS_mount(saved[i].c_str(), mountPoints[i].c_str(), 1);
    return count;
}

std::vector<unsigned char> readFile(const std::string& name) {
    std::vector<unsigned char> out;
    PHYSFS_File* f = PHYSFS_openRead(name.c_str());
    if (!f) return out;
    // An unknown (negative) or zero length gives an empty result, and a short read clears the
    // data.
    PHYSFS_sint64 len = PHYSFS_fileLength(f);
    if (len > 0) {
        out.resize(static_cast<std::size_t>(len));
        if (PHYSFS_readBytes(f, out.data(), out.size()) != len) out.clear();
    }
    PHYSFS_close(f);
    return out;
}

LumpEntry lump(const std::vector<unsigned char>& file, int index) {
    // Entry index sits at offsetof(Header, lumps) + index * sizeof(LumpEntry); for example, index
    // 2 is two entries past the table start.
    return get<LumpEntry>(file, offsetof(vok::scene::q3::Header, lumps) + index * sizeof(LumpEntry));
}

void setLump(std::vector<unsigned char>& file, int index, LumpEntry l) {
    put(file, offsetof(vok::scene::q3::Header, lumps) + index * sizeof(LumpEntry), l);
}

std::size_t recordAt(const std::vector<unsigned char>& file, int lumpIndex, int i, std::size_t field) {
    // For example, record 3 of a lump at offset O with record size R, at field f, is at O + 3R +
    // f.
    return static_cast<std::size_t>(lump(file, lumpIndex).offset) + i * vok::scene::q3::recordSize[lumpIndex] + field;
}

namespace {

bool in(long long i, long long n) { return i >= 0 && i < n; }
// An empty span ending at n passes; for example, span(5, 0, 5) is true. Taking long long keeps
// first + count from overflowing int.
bool span(long long first, long long count, long long n) { return first >= 0 && count >= 0 && first + count <= n; }
bool fin(const vok::math::Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::string checkMap(const vok::scene::Q3BSP& m) {
    using std::to_string;
    // Node 0 must exist because the walk at the end starts there.
    if (m.numBSPModels() < 1 || m.numNodes() < 1 || m.numLeaves() < 1) return "empty map";
    for (int i = 0; i < m.numPlanes(); ++i)
        if (!fin(m.planes()[i].normal) || !std::isfinite(m.planes()[i].d)) return "plane " + to_string(i);
    for (int i = 0; i < m.numNodes(); ++i) {
        const auto& n = m.nodes()[i];
        if (!in(n.plane, m.numPlanes())) return "node plane " + to_string(i);
        for (int c : n.children)
            if (c >= 0 ? !in(c, m.numNodes()) : !in(-(static_cast<long long>(c) + 1), m.numLeaves()))
                return "node child " + to_string(i);
        for (int a = 0; a < 3; ++a)
            if (n.mins[a] > n.maxs[a]) return "node bounds " + to_string(i);
    }
    const auto& vis = m.visData();
    if (static_cast<long long>(vis.n_vecs) * vis.sz_vecs != static_cast<long long>(vis.vecs.size()))
        return "visdata size";
    for (int i = 0; i < m.numLeaves(); ++i) {
        const auto& l = m.leaves()[i];
        if (!span(l.leafface, l.n_leaffaces, m.numLeaffaces()) || !span(l.leafbrush, l.n_leafbrushes, m.numLeafbrushes()))
            return "leaf ranges " + to_string(i);
        // Cluster -1 is always allowed, and any cluster passes when the map has no visibility
        // vectors.
        if (l.cluster != -1 && vis.n_vecs > 0 && !in(l.cluster, vis.n_vecs)) return "leaf cluster " + to_string(i);
    }
    for (int i = 0; i < m.numLeaffaces(); ++i)
        if (!in(m.leaffaces()[i], m.numFaces())) return "leafface " + to_string(i);
    for (int i = 0; i < m.numLeafbrushes(); ++i)
        if (!in(m.leafbrushes()[i], m.numBrushes())) return "leafbrush " + to_string(i);
    for (int i = 0; i < m.numBSPModels(); ++i) {
        const auto& md = m.BSPModels()[i];
        if (!span(md.face, md.n_faces, m.numFaces()) || !span(md.brush, md.n_brushes, m.numBrushes()))
            return "model ranges " + to_string(i);
        if (!fin(md.mins) || !fin(md.maxs)) return "model bounds " + to_string(i);
    }
    for (int i = 0; i < m.numBrushes(); ++i) {
        const auto& b = m.brushes()[i];
        if (!span(b.brushside, b.n_brushsides, m.numBrushsides()) || !in(b.texture, m.numSurfaces()))
            return "brush " + to_string(i);
    }
    for (int i = 0; i < m.numBrushsides(); ++i) {
        const auto& s = m.brushsides()[i];
        if (!in(s.plane, m.numPlanes()) || !in(s.texture, m.numSurfaces())) return "brushside " + to_string(i);
    }
    for (int i = 0; i < m.numBSPVertices(); ++i)
        if (!fin(m.BSPVertices()[i].position) || !fin(m.BSPVertices()[i].normal)) return "vertex " + to_string(i);
    for (int i = 0; i < m.numFaces(); ++i) {
        const auto& f = m.faces()[i];
        if (!in(f.texture, m.numSurfaces())) return "face shader " + to_string(i);
        if (f.effect != -1 && !in(f.effect, m.numEffects())) return "face effect " + to_string(i);
        // Negative values from LIGHTMAP_SPECIAL_MIN up to -1 pass as special; a value of 0 or more
        // must name an existing lightmap.
        if (f.lm_index < vok::scene::LIGHTMAP_SPECIAL_MIN || (f.lm_index >= 0 && f.lm_index >= m.numLightmaps())) return "face lightmap " + to_string(i);
        if (!span(f.vertex, f.n_vertexes, m.numBSPVertices()) || !span(f.meshvert, f.n_meshverts, m.numMeshverts()))
            return "face ranges " + to_string(i);
        for (int k = 0; k < f.n_meshverts; ++k)
            if (!in(static_cast<long long>(f.vertex) + m.meshverts()[f.meshvert + k], m.numBSPVertices()))
                return "face meshvert " + to_string(i);
    }
    for (int i = 0; i < m.numSurfaces(); ++i)
        if (std::memchr(m.surfaces()[i].name, 0, sizeof m.surfaces()[i].name) == nullptr) return "shader name " + to_string(i);
    // The tree from node 0: no node twice.
    std::vector<char> seen(m.numNodes(), 0);
    std::vector<int> stack{0};
    seen[0] = 1;
    // A depth-first walk from the root. Children were range-checked above, so seen[c] is valid. A
    // shared child, or a link back to any visited node including the root, is reported. Nodes the
    // walk never reaches are not reported.
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        for (int c : m.nodes()[n].children) {
            if (c < 0) continue;
            if (seen[c]) return "node reached twice " + to_string(c);
            seen[c] = 1;
            stack.push_back(c);
        }
    }
    // An empty string means no problem was found.
    return "";
}

}  // namespace bsptest
