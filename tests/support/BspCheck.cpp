/*
 * Loads compiled map bytes through the engine's loader and checks what that loader leaves
 * unchecked. Check needs the loader to have accepted the file. It then runs four passes that
 * append readable faults to one list: the raw header and lumps read from the bytes, the plane
 * pairs, the parent counts of the tree, and the faces. PointLeaf and PointInBrush answer point
 * queries on a loaded map. Compiled keeps the byte vector next to the map built from it.
 */
#include "tests/support/BspCheck.h"

#include <cmath>
#include <cstring>

#include "shell/angles.h"

namespace bspcheck {

namespace q3 = vok::scene::q3;

Compiled Load(std::vector<std::uint8_t> file) {
    Compiled c;
    c.file = std::move(file);
    // The map reads c.file's buffer, because the argument has already been moved out. Returning c
    // moves the vector, and moving a vector keeps its buffer in place.
    c.map = std::make_unique<Q3BSP>(c.file.data(), c.file.size(), "compiled.bsp", nullptr, nullptr, 1.0f);
    return c;
}

// Inverse of the header's rule that map (x, y, z) is world (-x, z, -y). For example, world (1, 2,
// 3) becomes map (-1, -3, 2).
std::array<float, 3> ToMap(const Vector3f& w) { return {-w.x, -w.z, w.y}; }
Vector3f ToWorld(const std::array<float, 3>& m) {
    Vector3f v(m[0], m[1], m[2]);
    return Q3ToWorld(v);
}

namespace {

// Called only from Check, after the loader has accepted the same bytes, so the header and lump
// offsets are read without bounds tests.
void checkFile(const std::vector<std::uint8_t>& file, std::vector<std::string>& faults) {
    q3::Header header;
    std::memcpy(&header, file.data(), sizeof header);
    for (int i = 0; i < q3::NUM_LUMPS; ++i)
        if (header.lumps[i].offset % 4 != 0) faults.push_back(std::string("lump ") + q3::lumpName[i] + " not 4-byte aligned");
    const q3::LumpEntry ent = header.lumps[q3::LUMP_ENTITIES];
    const char* text = reinterpret_cast<const char*>(file.data() + ent.offset);
    // Exactly one NUL, in the last byte. A 10-byte lump needs 9 non-NUL characters: an earlier NUL
    // makes strnlen shorter, and no NUL makes it 10. A length of 0 is reported before strnlen
    // runs.
    if (ent.length == 0 || strnlen(text, ent.length) != static_cast<std::size_t>(ent.length) - 1)
        faults.push_back("entity string is not one NUL-terminated string");
    const q3::LumpEntry vis = header.lumps[q3::LUMP_VISDATA];
    q3::RawVisHeader vh{};
    // When the lump is shorter than its header, vh stays zeroed, so the expected size is sizeof
    // vh. An empty lump therefore does not match and is reported.
    if (vis.length >= static_cast<std::int32_t>(sizeof vh)) std::memcpy(&vh, file.data() + vis.offset, sizeof vh);
    // Widened so that n_vecs * sz_vecs cannot overflow. For example, 4 vectors of 8 bytes need a
    // lump of sizeof vh + 32.
    if (static_cast<long long>(vis.length) != static_cast<long long>(sizeof vh) + static_cast<long long>(vh.n_vecs) * vh.sz_vecs)
        faults.push_back("visibility lump size does not match its header");
    // The loader orders bounds per axis; the file must hold them ordered already.
    auto ordered = [&](int lump, std::size_t size, std::size_t minsAt) {
        const q3::LumpEntry l = header.lumps[lump];
        // Walks whole records only; a partial record at the end of the lump is never read.
        for (std::size_t at = 0; at + size <= static_cast<std::size_t>(l.length); at += size) {
            std::int32_t b[6];
            // Six int32s starting at mins: b[0..2] are the mins and b[3..5] the maxs.
            std::memcpy(b, file.data() + l.offset + at + minsAt, sizeof b);
            for (int a = 0; a < 3; ++a)
                if (b[a] > b[3 + a]) faults.push_back(std::string(q3::lumpName[lump]) + " bounds inverted");
        }
    };
    ordered(q3::LUMP_NODES, sizeof(q3::RawNode), offsetof(q3::RawNode, mins));
    ordered(q3::LUMP_LEAFS, sizeof(q3::RawLeaf), offsetof(q3::RawLeaf, mins));
}

void checkPlanes(const Q3BSP& m, std::vector<std::string>& faults) {
    if (m.numPlanes() % 2) faults.push_back("odd plane count");
    // Planes come in pairs (i, i+1) that must be exact negations, compared without tolerance. Only
    // the even plane's length is tested, because its negation has the same length.
    for (int i = 0; i + 1 < m.numPlanes(); i += 2) {
        const auto &p = m.planes()[i], &q = m.planes()[i + 1];
        if (!(p.normal == -q.normal) || p.d != -q.d)
            faults.push_back("planes " + std::to_string(i) + " and " + std::to_string(i + 1) + " are not opposite");
        if (std::fabs(p.normal.length() - 1) > 1e-4f) faults.push_back("plane " + std::to_string(i) + " not unit length");
    }
}

// Every node but the root is the child of exactly one node; every leaf of one.
void checkParents(const Q3BSP& m, std::vector<std::string>& faults) {
    std::vector<int> nodeParents(m.numNodes()), leafParents(m.numLeaves());
    for (int i = 0; i < m.numNodes(); ++i)
        for (int c : m.nodes()[i].children) ++(c >= 0 ? nodeParents[c] : leafParents[-(c + 1)]);
    for (std::size_t i = 0; i < nodeParents.size(); ++i)
        if (nodeParents[i] != (i == 0 ? 0 : 1)) faults.push_back("node " + std::to_string(i) + " has a wrong parent count");
    for (std::size_t i = 0; i < leafParents.size(); ++i)
        if (leafParents[i] != 1) faults.push_back("leaf " + std::to_string(i) + " has a wrong parent count");
}

void checkFaces(const Q3BSP& m, std::vector<std::string>& faults) {
    // A rectangle must start at texel 1 or later and end at border or earlier, which leaves one
    // free texel on every side of the page.
    const int border = q3::LIGHTMAP_SIZE - 1;
    for (int i = 0; i < m.numFaces(); ++i) {
        const auto& f = m.faces()[i];
        if (f.effect != -1) faults.push_back("face effect is not -1");
        if (f.type != vok::scene::FACE_POLYGON) faults.push_back("face type is not a polygon");
        // A fan over n vertices has n-2 triangles, so it needs 3(n-2) meshverts. For example, a
        // quad has 4 vertices and 6 meshverts.
        if (f.n_vertexes < 3 || f.n_meshverts != 3 * (f.n_vertexes - 2))
            faults.push_back("face meshvert count does not fit its vertices");
        for (int k = 0; k < f.n_meshverts; ++k)
            if (m.meshverts()[f.meshvert + k] >= f.n_vertexes) faults.push_back("meshvert outside its face");
        if (f.lm_index != vok::scene::LIGHTMAP_NONE &&
            (f.lm_index < 0 || f.lm_start[0] < 1 || f.lm_start[1] < 1 || f.lm_size[0] < 1 || f.lm_size[1] < 1 ||
             f.lm_start[0] + f.lm_size[0] > border || f.lm_start[1] + f.lm_size[1] > border))
            faults.push_back("lightmap rectangle (with its border) outside the page");
    }
}

}  // namespace

std::vector<std::string> Check(const Compiled& c) {
    // A rejected file yields this one fault and skips the other passes, which would read data the
    // loader did not validate. A missing map gives an empty error text.
    if (!c.map || !c.map->isValid()) return {"the loader rejects the file: " + (c.map ? c.map->error().STLstring() : "")};
    std::vector<std::string> faults;
    checkFile(c.file, faults);
    checkPlanes(*c.map, faults);
    checkParents(*c.map, faults);
    checkFaces(*c.map, faults);
    return faults;
}

int PointLeaf(const Q3BSP& m, const Vector3f& p) {
    int n = 0;
    // Distance >= 0 takes the front child, children[0]. The guard stops the walk after a million
    // steps.
    for (int guard = 0; n >= 0 && guard < 1000000; ++guard) {
        const auto& node = m.nodes()[n];
        n = m.planes()[node.plane].distanceFromPlane(p) >= 0 ? node.children[0] : node.children[1];
    }
    // Negative child n names leaf -(n+1); for example, n = -3 gives leaf 2.
    return -(n + 1);
}

bool PointInBrush(const Q3BSP& m, int brush, const Vector3f& p) {
    const auto& b = m.brushes()[brush];
    for (int s = 0; s < b.n_brushsides; ++s)
        if (m.planes()[m.brushsides()[b.brushside + s].plane].distanceFromPlane(p) > 0) return false;
    return true;
}

}  // namespace bspcheck
