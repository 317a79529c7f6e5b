/*
 * Reads a Quake 3 BSP file (magic IBSP, version 46) from raw bytes into a Bsp, checks it for
 * structural consistency, and answers two point queries on it. Read checks the 17-entry lump
 * directory and decodes each lump through one generic helper that fixes each record's size,
 * stopping at the first failing lump with its message in error. Check then cross-checks counts,
 * index ranges, the node tree and the face data, and returns a list of fault texts that is empty
 * when nothing is found. PointLeaf and PointInBrush index the arrays directly, so they expect a
 * Bsp that Read produced and Check passed.
 */
#include "tests/mapc/BspCheck.h"

#include <cmath>
#include <cstring>

namespace bspcheck {

namespace {

// Reads little-endian values from a byte pointer and advances it; it never checks the end, so
// callers keep reads inside bytes they have already checked.
struct Cursor {
    const std::uint8_t* p;
    int i32() {
        // Low byte first: bytes 2E 00 00 00 give 46. The top byte is widened to uint32 before the
        // shift by 24, because shifting an int holding 0x80 or more into the sign bit would
        // overflow.
        std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        p += 4;
        return static_cast<int>(u);
    }
    float f32() {
        std::uint32_t u = static_cast<std::uint32_t>(i32());
        // memcpy moves the 32 bits into the float unchanged.
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
};

// Decodes directory entry index into records of recordSize bytes appended to out; the entry sits
// at 8 + index * 8, after the 4-byte magic and the 4-byte version.
template <class T, class F>
bool lump(const std::vector<std::uint8_t>& file, int index, size_t recordSize, std::vector<T>& out, F decode,
          std::string& error) {
    Cursor dir{file.data() + 8 + index * 8};
    int offset = dir.i32(), length = dir.i32();
    // The sum is taken in size_t so offset + length cannot overflow int, and negative values are
    // rejected first so the conversion is sound.
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) + length > file.size()) {
        error = "lump " + std::to_string(index) + " outside the file";
        return false;
    }
    if (offset % 4 != 0) {
        error = "lump " + std::to_string(index) + " not 4-byte aligned";
        return false;
    }
    if (length % recordSize != 0) {
        error = "lump " + std::to_string(index) + " length not a multiple of its record";
        return false;
    }
    Cursor c{file.data() + offset};
    for (size_t n = 0; n < length / recordSize; ++n) {
        const std::uint8_t* start = c.p;
        out.push_back(decode(c));
        // The cursor is reset to the next record's start whatever the decoder read, so decoders
        // that skip trailing fields or do not advance, like the vertex colour and the placeholder
        // decoders, stay aligned.
        c.p = start + recordSize;
    }
    return true;
}

}  // namespace

bool Read(const std::vector<std::uint8_t>& file, Bsp& b, std::string& error) {
    // 8 + 17 * 8 = 144 bytes: magic, version and seventeen 8-byte directory entries.
    if (file.size() < 8 + 17 * 8) return error = "file shorter than the header", false;
    if (std::memcmp(file.data(), "IBSP", 4) != 0) return error = "magic is not IBSP", false;
    Cursor head{file.data() + 4};
    if (head.i32() != 46) return error = "version is not 46", false;

    std::vector<char> text;
    if (!lump(file, 0, 1, text, [](Cursor& c) { return static_cast<char>(*c.p); }, error)) return false;
    // The lump must end in NUL; it is stored without that byte and may contain no other NUL.
    if (text.empty() || text.back() != '\0') return error = "entity string not NUL-terminated", false;
    b.entities.assign(text.begin(), text.end() - 1);
    if (b.entities.find('\0') != std::string::npos) return error = "NUL inside the entity string", false;

    // Each 72-byte record is a 64-byte name, read up to its first NUL, then flags and contents.
    bool ok = lump(file, 1, 72, b.shaders, [](Cursor& c) {
        Shader s;
        s.name.assign(reinterpret_cast<const char*>(c.p), strnlen(reinterpret_cast<const char*>(c.p), 64));
        c.p += 64;
        s.flags = c.i32();
        s.contents = c.i32();
        return s;
    }, error);
    // Once ok is false, && skips every later lump, so error keeps the message of the first
    // failure.
    ok = ok && lump(file, 2, 16, b.planes, [](Cursor& c) {
        Plane p;
        for (float& v : p.n) v = c.f32();
        p.d = c.f32();
        return p;
    }, error);
    ok = ok && lump(file, 3, 36, b.nodes, [](Cursor& c) {
        Node n;
        n.plane = c.i32();
        for (int& v : n.children) v = c.i32();
        for (int& v : n.mins) v = c.i32();
        for (int& v : n.maxs) v = c.i32();
        return n;
    }, error);
    ok = ok && lump(file, 4, 48, b.leaves, [](Cursor& c) {
        Leaf l;
        l.cluster = c.i32();
        l.area = c.i32();
        for (int& v : l.mins) v = c.i32();
        for (int& v : l.maxs) v = c.i32();
        l.firstFace = c.i32();
        l.numFaces = c.i32();
        l.firstBrush = c.i32();
        l.numBrushes = c.i32();
        return l;
    }, error);
    auto readInt = [](Cursor& c) { return c.i32(); };
    ok = ok && lump(file, 5, 4, b.leafFaces, readInt, error);
    ok = ok && lump(file, 6, 4, b.leafBrushes, readInt, error);
    // 40-byte records: six floats of bounds, then four ints.
    ok = ok && lump(file, 7, 40, b.models, [](Cursor& c) {
        Model m;
        for (float& v : m.mins) v = c.f32();
        for (float& v : m.maxs) v = c.f32();
        m.firstFace = c.i32();
        m.numFaces = c.i32();
        m.firstBrush = c.i32();
        m.numBrushes = c.i32();
        return m;
    }, error);
    ok = ok && lump(file, 8, 12, b.brushes, [](Cursor& c) {
        Brush r;
        r.firstSide = c.i32();
        r.numSides = c.i32();
        r.shader = c.i32();
        return r;
    }, error);
    ok = ok && lump(file, 9, 8, b.sides, [](Cursor& c) {
        Side s;
        s.plane = c.i32();
        s.shader = c.i32();
        return s;
    }, error);
    ok = ok && lump(file, 10, 44, b.vertices, [](Cursor& c) {
        Vertex v;
        for (float& f : v.pos) f = c.f32();
        for (float& f : v.st) f = c.f32();
        for (float& f : v.lm) f = c.f32();
        for (float& f : v.n) f = c.f32();
        // The colour bytes are copied without advancing the cursor; lump moves it to the next
        // record.
        std::memcpy(v.color, c.p, 4);
        return v;
    }, error);
    ok = ok && lump(file, 11, 4, b.meshverts, readInt, error);
    std::vector<int> effects;
    // Effect records are 72 bytes, but only their number is kept; readInt yields one value per
    // record.
    ok = ok && lump(file, 12, 72, effects, readInt, error);
    b.numEffects = static_cast<int>(effects.size());
    ok = ok && lump(file, 13, 104, b.faces, [](Cursor& c) {
        Face f;
        f.shader = c.i32();
        f.effect = c.i32();
        f.type = c.i32();
        f.firstVertex = c.i32();
        f.numVertices = c.i32();
        f.firstMeshvert = c.i32();
        f.numMeshverts = c.i32();
        f.lmIndex = c.i32();
        for (int& v : f.lmStart) v = c.i32();
        for (int& v : f.lmSize) v = c.i32();
        for (float& v : f.lmOrigin) v = c.f32();
        for (auto& vec : f.lmVecs)
            for (float& v : vec) v = c.f32();
        for (float& v : f.normal) v = c.f32();
        for (int& v : f.size) v = c.i32();
        return f;
    }, error);
    // Passing the lightmaps through lump checks alignment and that the length is a whole number of
    // 128x128 RGB pages of 49152 bytes; the placeholder zeros are then replaced by the raw bytes
    // below.
    ok = ok && lump(file, 14, 128 * 128 * 3, b.lightmaps, [](Cursor& c) { return std::uint8_t(0); }, error);
    if (!ok) return false;
    {
        // The directory entry is read again here; it already passed lump's checks, so the copy
        // stays inside the file.
        Cursor dir{file.data() + 8 + 14 * 8};
        int offset = dir.i32(), length = dir.i32();
        b.lightmaps.assign(file.begin() + offset, file.begin() + offset + length);
    }
    std::vector<std::uint8_t> lightvols, vis;
    if (!lump(file, 15, 8, lightvols, [](Cursor& c) { return std::uint8_t(0); }, error)) return false;
    // Only the lightvol byte count is kept: records times 8.
    b.lightvolBytes = static_cast<int>(lightvols.size() * 8);
    if (!lump(file, 16, 1, vis, [](Cursor& c) { return *c.p; }, error)) return false;
    // The visibility lump starts with two ints, the vector count and the bytes per vector, and the
    // rest must equal their product: 2 vectors of 8 bytes make a 24-byte lump.
    if (vis.size() < 8) return error = "visibility lump shorter than its header", false;
    Cursor vc{vis.data()};
    b.visVecs = vc.i32();
    b.visSize = vc.i32();
    // This comes after the 8-byte minimum, so vis.size() - 8 cannot wrap.
    if (b.visVecs < 0 || b.visSize < 0 || vis.size() - 8 != static_cast<size_t>(b.visVecs) * b.visSize)
        return error = "visibility lump size does not match its header", false;
    b.vis.assign(vis.begin() + 8, vis.end());
    return true;
}

std::vector<std::string> Check(const Bsp& b) {
    std::vector<std::string> faults;
    // Checks that [first, first + count) lies within size; long long keeps the sum of two ints
    // from overflowing.
    auto range = [&](const std::string& what, long long first, long long count, size_t size) {
        if (first < 0 || count < 0 || first + count > static_cast<long long>(size))
            faults.push_back(what + " range [" + std::to_string(first) + ", +" + std::to_string(count) + ") outside " +
                             std::to_string(size));
    };
    auto index = [&](const std::string& what, long long i, size_t size) {
        if (i < 0 || i >= static_cast<long long>(size))
            faults.push_back(what + " index " + std::to_string(i) + " outside " + std::to_string(size));
    };
    if (b.nodes.empty()) faults.push_back("no nodes");
    if (b.leaves.empty()) faults.push_back("no leaves");
    if (b.models.empty()) faults.push_back("no models");
    // Planes come in pairs, each even plane followed by its exact opposite; only the even plane is
    // tested for unit length, and i + 1 < size stops before a lone last plane.
    if (b.planes.size() % 2) faults.push_back("odd plane count");
    for (size_t i = 0; i + 1 < b.planes.size(); i += 2) {
        const Plane &p = b.planes[i], &q = b.planes[i + 1];
        if (p.n[0] != -q.n[0] || p.n[1] != -q.n[1] || p.n[2] != -q.n[2] || p.d != -q.d)
            faults.push_back("planes " + std::to_string(i) + " and " + std::to_string(i + 1) + " are not opposite");
        float len = std::sqrt(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]);
        if (std::fabs(len - 1) > 1e-4f) faults.push_back("plane " + std::to_string(i) + " not unit length");
    }
    for (const Node& n : b.nodes) {
        index("node plane", n.plane, b.planes.size());
        for (int c : n.children) {
            // A negative child names a leaf as -(c + 1): -1 is leaf 0 and -3 is leaf 2.
            if (c >= 0) index("node child", c, b.nodes.size());
            else index("node leaf child", -(c + 1), b.leaves.size());
        }
        for (int a = 0; a < 3; ++a)
            if (n.mins[a] > n.maxs[a]) faults.push_back("node bounds inverted");
    }
    // Every node but the root is the child of exactly one node; every leaf of one.
    std::vector<int> nodeParents(b.nodes.size()), leafParents(b.leaves.size());
    // Only children inside the arrays are counted, since out-of-range ones were reported above;
    // the root, node 0, must have no parent.
    for (const Node& n : b.nodes)
        for (int c : n.children) {
            if (c >= 0 && c < static_cast<int>(b.nodes.size())) ++nodeParents[c];
            if (c < 0 && -(c + 1) < static_cast<int>(b.leaves.size())) ++leafParents[-(c + 1)];
        }
    for (size_t i = 0; i < nodeParents.size(); ++i)
        if (nodeParents[i] != (i == 0 ? 0 : 1)) faults.push_back("node " + std::to_string(i) + " has a wrong parent count");
    for (size_t i = 0; i < leafParents.size(); ++i)
        if (leafParents[i] != 1) faults.push_back("leaf " + std::to_string(i) + " has a wrong parent count");
    for (const Leaf& l : b.leaves) {
        range("leaf faces", l.firstFace, l.numFaces, b.leafFaces.size());
        range("leaf brushes", l.firstBrush, l.numBrushes, b.leafBrushes.size());
        // Negative clusters pass, while a cluster at or past visVecs is reported.
        if (l.cluster >= b.visVecs) faults.push_back("leaf cluster outside the visibility data");
    }
    for (int f : b.leafFaces) index("leaf face", f, b.faces.size());
    for (int br : b.leafBrushes) index("leaf brush", br, b.brushes.size());
    for (const Model& m : b.models) {
        range("model faces", m.firstFace, m.numFaces, b.faces.size());
        range("model brushes", m.firstBrush, m.numBrushes, b.brushes.size());
    }
    for (const Brush& br : b.brushes) {
        range("brush sides", br.firstSide, br.numSides, b.sides.size());
        index("brush shader", br.shader, b.shaders.size());
    }
    for (const Side& s : b.sides) {
        index("side plane", s.plane, b.planes.size());
        index("side shader", s.shader, b.shaders.size());
    }
    // Number of whole 128x128 RGB lightmap pages.
    const int pages = static_cast<int>(b.lightmaps.size() / (128 * 128 * 3));
    for (const Face& f : b.faces) {
        index("face shader", f.shader, b.shaders.size());
        if (f.effect != -1) faults.push_back("face effect is not -1");
        if (f.type != 1) faults.push_back("face type is not 1");
        range("face vertices", f.firstVertex, f.numVertices, b.vertices.size());
        range("face meshverts", f.firstMeshvert, f.numMeshverts, b.meshverts.size());
        // Each face is a fan of triangles: n vertices need 3 * (n - 2) meshverts, so a quad has 6.
        if (f.numVertices < 3 || f.numMeshverts != 3 * (f.numVertices - 2) || f.numMeshverts % 3)
            faults.push_back("face meshvert count does not fit its vertices");
        // Meshverts are indices relative to the face's first vertex, hence the bound numVertices;
        // the loop also stops at the meshvert array's end, so a bad range reported above is not
        // read past.
        for (int k = 0; k < f.numMeshverts && f.firstMeshvert + k < static_cast<int>(b.meshverts.size()); ++k)
            index("meshvert", b.meshverts[f.firstMeshvert + k], static_cast<size_t>(f.numVertices));
        if (f.lmIndex != -1) {
            index("lightmap", f.lmIndex, static_cast<size_t>(pages));
            // The rectangle must leave a one-texel border in the page: start at 1 or more and
            // start + size at most 127, so a size of 126 from 1 fits and 127 does not.
            if (f.lmStart[0] < 1 || f.lmStart[1] < 1 || f.lmSize[0] < 1 || f.lmSize[1] < 1 ||
                f.lmStart[0] + f.lmSize[0] > 127 || f.lmStart[1] + f.lmSize[1] > 127)
                faults.push_back("lightmap rectangle (with its border) outside the page");
        }
    }
    return faults;
}

// Descends from node 0, taking the front child when the point is on or in front of the plane (d >=
// 0), until a negative child names a leaf; if the guard ends a cyclic walk after a million steps,
// n is still non-negative and the result -(n + 1) is negative.
int PointLeaf(const Bsp& b, const float p[3]) {
    int n = 0;
    for (int guard = 0; n >= 0 && guard < 1000000; ++guard) {
        const Node& node = b.nodes[n];
        const Plane& pl = b.planes[node.plane];
        float d = pl.n[0] * p[0] + pl.n[1] * p[1] + pl.n[2] * p[2] - pl.d;
        n = d >= 0 ? node.children[0] : node.children[1];
    }
    return -(n + 1);
}

bool PointInBrush(const Bsp& b, int brush, const float p[3]) {
    const Brush& br = b.brushes[brush];
    for (int s = 0; s < br.numSides; ++s) {
        const Plane& pl = b.planes[b.sides[br.firstSide + s].plane];
        // The point counts as inside unless it lies strictly in front of some side plane, so
        // points on a face are inside.
        if (pl.n[0] * p[0] + pl.n[1] * p[1] + pl.n[2] * p[2] - pl.d > 0) return false;
    }
    return true;
}

}  // namespace bspcheck
