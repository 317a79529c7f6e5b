#include <cstring>

#include "tools/mapc/BspData.h"

namespace mapc {

namespace {

class ByteWriter {
public:
    void i32(std::int32_t v) {
        std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        i32(static_cast<std::int32_t>(u));
    }
    void raw(const void* p, size_t n) {
        const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void pad4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    std::vector<std::uint8_t> bytes;
};

const int kNumLumps = 17;
const int kHeaderSize = 8 + kNumLumps * 8;

void writeLump(int index, ByteWriter& file, const ByteWriter& lump) {
    file.pad4();
    size_t offset = file.bytes.size();
    file.raw(lump.bytes.data(), lump.bytes.size());
    std::uint8_t* dir = file.bytes.data() + 8 + index * 8;
    std::int32_t o = static_cast<std::int32_t>(offset), l = static_cast<std::int32_t>(lump.bytes.size());
    for (int i = 0; i < 4; ++i) {
        dir[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(o) >> (8 * i));
        dir[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(l) >> (8 * i));
    }
}

}  // namespace

std::vector<std::uint8_t> MAPC_WriteBsp(const BspData& d) {
    ByteWriter file;
    file.raw("IBSP", 4);
    file.i32(46);
    file.bytes.resize(kHeaderSize, 0);

    ByteWriter w[kNumLumps];
    w[0].raw(d.entities.data(), d.entities.size());
    w[0].bytes.push_back(0);
    for (const BspShader& s : d.shaders) {
        char name[64] = {};
        std::memcpy(name, s.name.data(), s.name.size() < 63 ? s.name.size() : 63);
        w[1].raw(name, 64);
        w[1].i32(s.flags);
        w[1].i32(s.contents);
    }
    for (const Plane& p : d.planes) {
        w[2].f32(static_cast<float>(p.normal.x));
        w[2].f32(static_cast<float>(p.normal.y));
        w[2].f32(static_cast<float>(p.normal.z));
        w[2].f32(static_cast<float>(p.dist));
    }
    for (const BspNode& n : d.nodes) {
        w[3].i32(n.plane);
        w[3].i32(n.children[0]);
        w[3].i32(n.children[1]);
        for (int v : n.mins) w[3].i32(v);
        for (int v : n.maxs) w[3].i32(v);
    }
    for (const BspLeaf& l : d.leaves) {
        w[4].i32(l.cluster);
        w[4].i32(l.area);
        for (int v : l.mins) w[4].i32(v);
        for (int v : l.maxs) w[4].i32(v);
        w[4].i32(l.firstFace);
        w[4].i32(l.numFaces);
        w[4].i32(l.firstBrush);
        w[4].i32(l.numBrushes);
    }
    for (int v : d.leafFaces) w[5].i32(v);
    for (int v : d.leafBrushes) w[6].i32(v);
    for (const BspModel& m : d.models) {
        for (float v : m.mins) w[7].f32(v);
        for (float v : m.maxs) w[7].f32(v);
        w[7].i32(m.firstFace);
        w[7].i32(m.numFaces);
        w[7].i32(m.firstBrush);
        w[7].i32(m.numBrushes);
    }
    for (const BspBrush& b : d.brushes) {
        w[8].i32(b.firstSide);
        w[8].i32(b.numSides);
        w[8].i32(b.shader);
    }
    for (const BspBrushSide& s : d.brushSides) {
        w[9].i32(s.plane);
        w[9].i32(s.shader);
    }
    for (const BspVertex& v : d.vertices) {
        for (float f : v.position) w[10].f32(f);
        for (float f : v.st) w[10].f32(f);
        for (float f : v.lightmap) w[10].f32(f);
        for (float f : v.normal) w[10].f32(f);
        w[10].raw(v.color, 4);
    }
    for (int v : d.meshverts) w[11].i32(v);
    // Lump 12 (effects) stays empty.
    for (const BspFace& f : d.faces) {
        w[13].i32(f.shader);
        w[13].i32(f.effect);
        w[13].i32(f.type);
        w[13].i32(f.firstVertex);
        w[13].i32(f.numVertices);
        w[13].i32(f.firstMeshvert);
        w[13].i32(f.numMeshverts);
        w[13].i32(f.lmIndex);
        w[13].i32(f.lmStart[0]);
        w[13].i32(f.lmStart[1]);
        w[13].i32(f.lmSize[0]);
        w[13].i32(f.lmSize[1]);
        for (float v : f.lmOrigin) w[13].f32(v);
        for (const auto& vec : f.lmVecs)
            for (float v : vec) w[13].f32(v);
        for (float v : f.normal) w[13].f32(v);
        w[13].i32(f.patchSize[0]);
        w[13].i32(f.patchSize[1]);
    }
    w[14].raw(d.lightmaps.data(), d.lightmaps.size());
    // Lump 15 (light volumes) stays empty.
    // One cluster that sees itself.
    w[16].i32(1);
    w[16].i32(1);
    w[16].bytes.push_back(0xFF);

    for (int i = 0; i < kNumLumps; ++i) writeLump(i, file, w[i]);
    file.pad4();
    return file.bytes;
}

}  // namespace mapc
