#include "vok/scene/Q3BSP.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"

namespace vok::scene {

namespace {

using vok::math::Vector3f;

// Records as stored in the file (little-endian, 4-byte fields, no padding).
struct RawShader { char name[64]; std::int32_t flags, contents; };
struct RawPlane { float normal[3]; float dist; };
struct RawNode { std::int32_t plane, children[2], mins[3], maxs[3]; };
struct RawLeaf { std::int32_t cluster, area, mins[3], maxs[3], leafface, n_leaffaces, leafbrush, n_leafbrushes; };
struct RawModel { float mins[3], maxs[3]; std::int32_t face, n_faces, brush, n_brushes; };
struct RawBrush { std::int32_t brushside, n_brushsides, texture; };
struct RawBrushSide { std::int32_t plane, texture; };
struct RawVertex { float position[3], texcoord[2][2], normal[3]; unsigned char color[4]; };
struct RawEffect { char name[64]; std::int32_t brush, unknown; };
struct RawFace {
    std::int32_t texture, effect, type, vertex, n_vertexes, meshvert, n_meshverts, lm_index;
    std::int32_t lm_start[2], lm_size[2];
    float lm_origin[3], lm_vecs[2][3], normal[3];
    std::int32_t size[2];
};

static_assert(sizeof(RawShader) == 72 && sizeof(RawPlane) == 16 && sizeof(RawNode) == 36 &&
              sizeof(RawLeaf) == 48 && sizeof(RawModel) == 40 && sizeof(RawBrush) == 12 &&
              sizeof(RawBrushSide) == 8 && sizeof(RawVertex) == 44 && sizeof(RawEffect) == 72 &&
              sizeof(RawFace) == 104 && sizeof(BSPLightmap) == 128 * 128 * 3 &&
              sizeof(BSPLightvol) == 8, "file record layout");
static_assert(sizeof(BSPVertex) == 44, "vertex records keep the file's stride");

enum Lump {
    L_ENTITIES, L_SHADERS, L_PLANES, L_NODES, L_LEAFS, L_LEAFFACES, L_LEAFBRUSHES, L_MODELS,
    L_BRUSHES, L_BRUSHSIDES, L_VERTEXES, L_MESHVERTS, L_EFFECTS, L_FACES, L_LIGHTMAPS,
    L_LIGHTVOLS, L_VISDATA, NUM_LUMPS
};

const char* const lumpNames[NUM_LUMPS] = {
    "entities", "shaders", "planes", "nodes", "leafs", "leaffaces", "leafbrushes", "models",
    "brushes", "brushsides", "vertexes", "meshverts", "effects", "faces", "lightmaps",
    "lightvols", "visdata"};

const std::size_t recordSizes[NUM_LUMPS] = {
    1, sizeof(RawShader), sizeof(RawPlane), sizeof(RawNode), sizeof(RawLeaf), 4, 4,
    sizeof(RawModel), sizeof(RawBrush), sizeof(RawBrushSide), sizeof(RawVertex), 4,
    sizeof(RawEffect), sizeof(RawFace), sizeof(BSPLightmap), sizeof(BSPLightvol), 1};

constexpr std::size_t headerSize = 8 + NUM_LUMPS * 8;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::int32_t readInt(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A range [first, first + n) inside [0, total).
bool rangeOk(std::int64_t first, std::int64_t n, std::int64_t total) {
    return first >= 0 && n >= 0 && first + n <= total;
}
bool indexOk(std::int64_t i, std::int64_t total) { return i >= 0 && i < total; }

bool finite3(const Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Map axes to world axes: (x, y, z) -> (-x, z, -y).
Vector3f toWorld(const float* v, float s) { return Vector3f(-v[0] * s, v[2] * s, -v[1] * s); }

void convertBounds(const float* mins, const float* maxs, float s, Vector3f& outMins, Vector3f& outMaxs) {
    Vector3f a = toWorld(mins, s), b = toWorld(maxs, s);
    for (int i = 0; i < 3; ++i) {
        outMins[i] = std::min(a[i], b[i]);
        outMaxs[i] = std::max(a[i], b[i]);
    }
}

int clampToInt(double v) {
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Integer bounds: converted, scaled outwards to whole units and re-ordered per axis.
void convertBounds(const std::int32_t* mins, const std::int32_t* maxs, double s, int* outMins, int* outMaxs) {
    auto world = [s](const std::int32_t* v, double* out) {
        out[0] = -static_cast<double>(v[0]) * s;
        out[1] = static_cast<double>(v[2]) * s;
        out[2] = -static_cast<double>(v[1]) * s;
    };
    double a[3], b[3];
    world(mins, a);
    world(maxs, b);
    for (int i = 0; i < 3; ++i) {
        outMins[i] = clampToInt(std::floor(std::min(a[i], b[i])));
        outMaxs[i] = clampToInt(std::ceil(std::max(a[i], b[i])));
    }
}

// The bytes of one lump; lies inside the file (checked against the header first).
struct LumpView {
    const unsigned char* data;
    std::uint32_t length;
};

// Fills out with one converted record per whole Raw record of the lump.
template <class Raw, class Out, class Convert>
void convertRecords(LumpView lump, std::vector<Out>& out, Convert convert) {
    const std::size_t n = lump.length / sizeof(Raw);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Raw r;
        std::memcpy(&r, lump.data + i * sizeof(Raw), sizeof(Raw));
        convert(r, out[i]);
    }
}

}  // namespace

Q3BSP::Q3BSP(const vok::base::String& path, Renderer* renderer, LoadProgress* progress, float scale)
    : path_(path), renderer_(renderer), scale_(scale) {
    vok::base::Localfile file;
    if (!file.open(path, "rb")) {
        fail(path.STLstring() + " could not be opened");
        return;
    }
    std::uint64_t size = file.size();
    if (size > maxFileSize) {
        fail(format("%s is too large (%llu bytes)", path.cstr(), static_cast<unsigned long long>(size)));
        return;
    }
    std::vector<unsigned char> data = file.readAll();
    if (data.size() != size) {
        fail(path.STLstring() + " could not be read");
        return;
    }
    load(data.data(), data.size(), progress);
}

Q3BSP::Q3BSP(const void* data, std::size_t size, const vok::base::String& name, Renderer* renderer,
             LoadProgress* progress, float scale)
    : path_(name), renderer_(renderer), scale_(scale) {
    if (size > maxFileSize) {
        fail(format("%s is too large (%llu bytes)", name.cstr(), static_cast<unsigned long long>(size)));
        return;
    }
    load(static_cast<const unsigned char*>(data), data ? size : 0, progress);
}

Q3BSP::~Q3BSP() = default;

void Q3BSP::fail(const std::string& reason) {
    valid_ = false;
    error_ = reason;
    vok::base::log("Q3BSP", vok::base::LOG_ERROR) << reason << "\n";
    clearLumps();
}

void Q3BSP::clearLumps() {
    auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
    entities_ = vok::base::String();
    drop(shaders_);
    drop(planes_);
    drop(nodes_);
    drop(leaves_);
    drop(leaffaces_);
    drop(leafbrushes_);
    drop(models_);
    drop(brushes_);
    drop(brushsides_);
    drop(vertices_);
    drop(meshverts_);
    drop(effects_);
    drop(faces_);
    drop(lightmaps_);
    drop(lightvols_);
    visdata_ = BSPVisData();
}

void Q3BSP::load(const unsigned char* data, std::size_t size, LoadProgress* progress) {
    const char* name = path_.cstr();
    auto report = [progress](float f) {
        if (progress) progress->loadProgress(f);
    };
    report(0.0f);

    if (!std::isfinite(scale_) || scale_ <= 0.0f) {
        fail(format("%s: scale %g is not a positive number", name, static_cast<double>(scale_)));
        return;
    }
    if (size < headerSize) {
        fail(format("%s: file of %zu bytes is shorter than the header", name, size));
        return;
    }
    if (std::memcmp(data, "IBSP", 4) != 0) {
        fail(format("%s: not an IBSP file", name));
        return;
    }
    std::int32_t version = readInt(data + 4);
    if (version != 46) {
        fail(format("%s: version %d, expected 46", name, version));
        return;
    }

    std::uint32_t offsets[NUM_LUMPS], lengths[NUM_LUMPS];
    for (int i = 0; i < NUM_LUMPS; ++i) {
        std::int32_t off = readInt(data + 8 + i * 8), len = readInt(data + 12 + i * 8);
        if (off < 0 || len < 0 || static_cast<std::uint64_t>(off) + static_cast<std::uint64_t>(len) > size) {
            fail(format("%s: lump %s (offset %d, length %d) lies outside the file of %zu bytes", name,
                        lumpNames[i], off, len, size));
            return;
        }
        if (len % recordSizes[i] != 0) {
            fail(format("%s: lump %s length %d is not a multiple of its record size %zu", name,
                        lumpNames[i], len, recordSizes[i]));
            return;
        }
        offsets[i] = static_cast<std::uint32_t>(off);
        lengths[i] = static_cast<std::uint32_t>(len);
    }

    // Entity text: the lump's bytes up to the first zero, if any.
    {
        const char* text = reinterpret_cast<const char*>(data + offsets[L_ENTITIES]);
        entities_ = vok::base::String(text, strnlen(text, lengths[L_ENTITIES]));
    }

    const double s = scale_;
    const float sf = scale_;

    auto lump = [&](int i) { return LumpView{data + offsets[i], lengths[i]}; };
    convertRecords<RawShader>(lump(L_SHADERS), shaders_, [](const RawShader& r, BSPShader& sh) {
        std::memcpy(sh.name, r.name, sizeof sh.name);
        sh.name[sizeof sh.name - 1] = '\0';
        sh.surfaceFlags = r.flags;
        sh.contents = r.contents;
    });
    convertRecords<RawPlane>(lump(L_PLANES), planes_, [sf](const RawPlane& r, BSPPlane& p) {
        p.normal = toWorld(r.normal, 1.0f);
        p.d = r.dist * sf;
    });
    convertRecords<RawNode>(lump(L_NODES), nodes_, [s](const RawNode& r, BSPNode& n) {
        n.plane = r.plane;
        n.children[0] = r.children[0];
        n.children[1] = r.children[1];
        convertBounds(r.mins, r.maxs, s, n.mins, n.maxs);
    });
    convertRecords<RawLeaf>(lump(L_LEAFS), leaves_, [s](const RawLeaf& r, BSPLeaf& l) {
        l.cluster = r.cluster;
        l.area = r.area;
        convertBounds(r.mins, r.maxs, s, l.mins, l.maxs);
        l.leafface = r.leafface;
        l.n_leaffaces = r.n_leaffaces;
        l.leafbrush = r.leafbrush;
        l.n_leafbrushes = r.n_leafbrushes;
    });
    auto copy = [](const auto& r, auto& out) { out = r; };
    convertRecords<std::int32_t>(lump(L_LEAFFACES), leaffaces_, copy);
    convertRecords<std::int32_t>(lump(L_LEAFBRUSHES), leafbrushes_, copy);
    convertRecords<RawModel>(lump(L_MODELS), models_, [sf](const RawModel& r, BSPModel& m) {
        convertBounds(r.mins, r.maxs, sf, m.mins, m.maxs);
        m.face = r.face;
        m.n_faces = r.n_faces;
        m.brush = r.brush;
        m.n_brushes = r.n_brushes;
    });
    convertRecords<RawBrush>(lump(L_BRUSHES), brushes_, [](const RawBrush& r, BSPBrush& b) {
        b = BSPBrush{r.brushside, r.n_brushsides, r.texture};
    });
    convertRecords<RawBrushSide>(lump(L_BRUSHSIDES), brushsides_, [](const RawBrushSide& r, BSPBrushSide& b) {
        b = BSPBrushSide{r.plane, r.texture};
    });
    convertRecords<RawVertex>(lump(L_VERTEXES), vertices_, [sf](const RawVertex& r, BSPVertex& v) {
        v.position = toWorld(r.position, sf);
        std::memcpy(v.texcoord, r.texcoord, sizeof v.texcoord);
        v.normal = toWorld(r.normal, 1.0f);
        std::memcpy(v.color, r.color, sizeof v.color);
    });
    convertRecords<std::int32_t>(lump(L_MESHVERTS), meshverts_, copy);
    convertRecords<RawEffect>(lump(L_EFFECTS), effects_, [](const RawEffect& r, BSPEffect& e) {
        std::memcpy(e.name, r.name, sizeof e.name);
        e.name[sizeof e.name - 1] = '\0';
        e.brush = r.brush;
        e.unknown = r.unknown;
    });
    convertRecords<RawFace>(lump(L_FACES), faces_, [sf](const RawFace& r, BSPFace& f) {
        f.texture = r.texture;
        f.effect = r.effect;
        f.type = r.type;
        f.vertex = r.vertex;
        f.n_vertexes = r.n_vertexes;
        f.meshvert = r.meshvert;
        f.n_meshverts = r.n_meshverts;
        f.lm_index = r.lm_index;
        for (int i = 0; i < 2; ++i) {
            f.lm_start[i] = r.lm_start[i];
            f.lm_size[i] = r.lm_size[i];
            f.lm_vecs[i] = toWorld(r.lm_vecs[i], 1.0f);
            f.size[i] = r.size[i];
        }
        f.lm_origin = toWorld(r.lm_origin, sf);
        f.normal = toWorld(r.normal, 1.0f);
    });
    lightmaps_.resize(lengths[L_LIGHTMAPS] / sizeof(BSPLightmap));
    if (!lightmaps_.empty())
        std::memcpy(lightmaps_.data(), data + offsets[L_LIGHTMAPS], lightmaps_.size() * sizeof(BSPLightmap));
    convertRecords<BSPLightvol>(lump(L_LIGHTVOLS), lightvols_, copy);
    if (lengths[L_VISDATA] > 0) {
        const unsigned char* vis = data + offsets[L_VISDATA];
        std::int64_t avail = static_cast<std::int64_t>(lengths[L_VISDATA]) - 8;
        if (avail < 0) {
            fail(format("%s: visdata lump of %u bytes is shorter than its header", name, lengths[L_VISDATA]));
            return;
        }
        std::int32_t n = readInt(vis), sz = readInt(vis + 4);
        if (n < 0 || sz < 0 || static_cast<std::int64_t>(n) * sz > avail) {
            fail(format("%s: visdata of %d clusters by %d bytes does not fit its lump of %u bytes", name, n,
                        sz, lengths[L_VISDATA]));
            return;
        }
        if (static_cast<std::int64_t>(sz) * 8 < n) {
            fail(format("%s: visdata rows of %d bytes are too short for %d clusters", name, sz, n));
            return;
        }
        visdata_.n_vecs = n;
        visdata_.sz_vecs = sz;
        visdata_.vecs.assign(vis + 8, vis + 8 + static_cast<std::size_t>(n) * static_cast<std::size_t>(sz));
    }
    report(0.5f);

    // Structure.
    const std::int64_t nShaders = shaders_.size(), nPlanes = planes_.size(), nNodes = nodes_.size(),
                       nLeaves = leaves_.size(), nLeaffaces = leaffaces_.size(),
                       nLeafbrushes = leafbrushes_.size(), nModels = models_.size(),
                       nBrushes = brushes_.size(), nSides = brushsides_.size(),
                       nVertices = vertices_.size(), nMeshverts = meshverts_.size(),
                       nEffects = effects_.size(), nFaces = faces_.size(), nLightmaps = lightmaps_.size();

    if (nModels == 0 || nNodes == 0 || nLeaves == 0) {
        fail(format("%s: the map needs at least one model, node and leaf (%lld, %lld, %lld)", name,
                    static_cast<long long>(nModels), static_cast<long long>(nNodes),
                    static_cast<long long>(nLeaves)));
        return;
    }

    for (std::size_t i = 0; i < planes_.size(); ++i) {
        if (!finite3(planes_[i].normal) || !std::isfinite(planes_[i].d)) {
            fail(format("%s: plane %zu is not finite", name, i));
            return;
        }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const BSPNode& n = nodes_[i];
        if (!indexOk(n.plane, nPlanes)) {
            fail(format("%s: node %zu names plane %d of %lld", name, i, n.plane, static_cast<long long>(nPlanes)));
            return;
        }
        for (int c : n.children) {
            bool ok = c >= 0 ? indexOk(c, nNodes) : indexOk(-(static_cast<std::int64_t>(c) + 1), nLeaves);
            if (!ok) {
                fail(format("%s: node %zu has child %d outside %lld nodes and %lld leaves", name, i, c,
                            static_cast<long long>(nNodes), static_cast<long long>(nLeaves)));
                return;
            }
        }
    }
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        const BSPLeaf& l = leaves_[i];
        if (!rangeOk(l.leafface, l.n_leaffaces, nLeaffaces) || !rangeOk(l.leafbrush, l.n_leafbrushes, nLeafbrushes)) {
            fail(format("%s: leaf %zu ranges (faces %d+%d, brushes %d+%d) lie outside their lumps", name, i,
                        l.leafface, l.n_leaffaces, l.leafbrush, l.n_leafbrushes));
            return;
        }
        // Without visibility data (an unvised map) every cluster sees every other.
        if (l.cluster != -1 && visdata_.n_vecs > 0 && !indexOk(l.cluster, visdata_.n_vecs)) {
            fail(format("%s: leaf %zu cluster %d is not below the %d clusters of the visdata", name, i,
                        l.cluster, visdata_.n_vecs));
            return;
        }
    }
    for (std::size_t i = 0; i < leaffaces_.size(); ++i) {
        if (!indexOk(leaffaces_[i], nFaces)) {
            fail(format("%s: leafface %zu names face %d of %lld", name, i, leaffaces_[i], static_cast<long long>(nFaces)));
            return;
        }
    }
    for (std::size_t i = 0; i < leafbrushes_.size(); ++i) {
        if (!indexOk(leafbrushes_[i], nBrushes)) {
            fail(format("%s: leafbrush %zu names brush %d of %lld", name, i, leafbrushes_[i],
                        static_cast<long long>(nBrushes)));
            return;
        }
    }
    for (std::size_t i = 0; i < models_.size(); ++i) {
        const BSPModel& m = models_[i];
        if (!finite3(m.mins) || !finite3(m.maxs)) {
            fail(format("%s: model %zu bounds are not finite", name, i));
            return;
        }
        if (!rangeOk(m.face, m.n_faces, nFaces) || !rangeOk(m.brush, m.n_brushes, nBrushes)) {
            fail(format("%s: model %zu ranges (faces %d+%d, brushes %d+%d) lie outside their lumps", name, i,
                        m.face, m.n_faces, m.brush, m.n_brushes));
            return;
        }
    }
    for (std::size_t i = 0; i < brushes_.size(); ++i) {
        const BSPBrush& b = brushes_[i];
        if (!rangeOk(b.brushside, b.n_brushsides, nSides) || !indexOk(b.texture, nShaders)) {
            fail(format("%s: brush %zu (sides %d+%d, shader %d) refers outside its lumps", name, i,
                        b.brushside, b.n_brushsides, b.texture));
            return;
        }
    }
    for (std::size_t i = 0; i < brushsides_.size(); ++i) {
        const BSPBrushSide& b = brushsides_[i];
        if (!indexOk(b.plane, nPlanes) || !indexOk(b.texture, nShaders)) {
            fail(format("%s: brushside %zu (plane %d, shader %d) refers outside its lumps", name, i, b.plane,
                        b.texture));
            return;
        }
    }
    // Positions feed the trace and the physics: a non-finite one rejects the map. Texture
    // coordinates and normals only shade; some shipped maps hold a NaN there, which is
    // cleared to 0 with a warning.
    std::size_t cleared = 0;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        BSPVertex& v = vertices_[i];
        if (!finite3(v.position)) {
            fail(format("%s: vertex %zu position is not finite", name, i));
            return;
        }
        bool fixed = false;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                if (!std::isfinite(v.texcoord[a][b])) {
                    v.texcoord[a][b] = 0.0f;
                    fixed = true;
                }
        if (!finite3(v.normal)) {
            v.normal = Vector3f();
            fixed = true;
        }
        if (fixed) ++cleared;
    }
    if (cleared)
        vok::base::log("Q3BSP", vok::base::LOG_WARNING)
            << format("%s: %zu vertices had non-finite texture coordinates or normals, set to 0", name, cleared)
            << "\n";
    for (std::size_t i = 0; i < effects_.size(); ++i) {
        if (effects_[i].brush != -1 && !indexOk(effects_[i].brush, nBrushes)) {
            fail(format("%s: effect %zu names brush %d of %lld", name, i, effects_[i].brush,
                        static_cast<long long>(nBrushes)));
            return;
        }
    }
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        BSPFace& f = faces_[i];
        if (!indexOk(f.texture, nShaders)) {
            fail(format("%s: face %zu names shader %d of %lld", name, i, f.texture, static_cast<long long>(nShaders)));
            return;
        }
        // Flares are written with effect 0 even in maps without effects; they have no fog.
        if (f.type == FACE_BILLBOARD && !indexOk(f.effect, nEffects)) f.effect = -1;
        if (f.effect != -1 && !indexOk(f.effect, nEffects)) {
            fail(format("%s: face %zu names effect %d of %lld", name, i, f.effect, static_cast<long long>(nEffects)));
            return;
        }
        if (f.lm_index < LIGHTMAP_SPECIAL_MIN || (f.lm_index >= 0 && f.lm_index >= nLightmaps)) {
            fail(format("%s: face %zu names lightmap %d of %lld", name, i, f.lm_index,
                        static_cast<long long>(nLightmaps)));
            return;
        }
        if (!rangeOk(f.vertex, f.n_vertexes, nVertices) || !rangeOk(f.meshvert, f.n_meshverts, nMeshverts)) {
            fail(format("%s: face %zu ranges (vertices %d+%d, meshverts %d+%d) lie outside their lumps", name,
                        i, f.vertex, f.n_vertexes, f.meshvert, f.n_meshverts));
            return;
        }
        if ((f.type == FACE_POLYGON || f.type == FACE_MESH) && f.n_meshverts % 3 != 0) {
            fail(format("%s: face %zu has %d meshverts, not whole triangles", name, i, f.n_meshverts));
            return;
        }
        if (f.type == FACE_PATCH && (f.size[0] < 0 || f.size[1] < 0 ||
                                     static_cast<std::int64_t>(f.size[0]) * f.size[1] > f.n_vertexes)) {
            fail(format("%s: patch face %zu of %dx%d control points has %d vertices", name, i, f.size[0],
                        f.size[1], f.n_vertexes));
            return;
        }
        for (std::int64_t k = f.meshvert; k < static_cast<std::int64_t>(f.meshvert) + f.n_meshverts; ++k) {
            std::int64_t v = static_cast<std::int64_t>(f.vertex) + meshverts_[k];
            if (!indexOk(v, nVertices)) {
                fail(format("%s: face %zu meshvert %lld names vertex %lld of %lld", name, i,
                            static_cast<long long>(k), static_cast<long long>(v), static_cast<long long>(nVertices)));
                return;
            }
        }
        if (!finite3(f.normal) || !finite3(f.lm_origin) || !finite3(f.lm_vecs[0]) || !finite3(f.lm_vecs[1])) {
            fail(format("%s: face %zu is not finite", name, i));
            return;
        }
    }

    // The world tree from node 0: every node reached once, depth bounded.
    {
        std::vector<char> seen(nodes_.size(), 0);
        std::vector<std::pair<int, int>> stack{{0, 1}};
        seen[0] = 1;
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (depth > maxTreeDepth) {
                fail(format("%s: node tree deeper than %d", name, maxTreeDepth));
                return;
            }
            for (int c : nodes_[n].children) {
                if (c < 0) continue;
                if (seen[c]) {
                    fail(format("%s: node %d is reached more than once in the node tree", name, c));
                    return;
                }
                seen[c] = 1;
                stack.emplace_back(c, depth + 1);
            }
        }
    }

    valid_ = true;
    report(1.0f);
}

void Q3BSP::addLight(Light* light) {
    if (!light || std::find(lights_.begin(), lights_.end(), light) != lights_.end()) return;
    lights_.push_back(light);
    lightsDirty_ = true;
}

void Q3BSP::removeLight(Light* light) {
    auto it = std::find(lights_.begin(), lights_.end(), light);
    if (it == lights_.end()) return;
    lights_.erase(it);
    lightsDirty_ = true;
}

void Q3BSP::addRenderable(Node* node) {
    if (!node || std::find(renderables_.begin(), renderables_.end(), node) != renderables_.end()) return;
    renderables_.push_back(node);
}

void Q3BSP::removeRenderable(Node* node) {
    auto it = std::find(renderables_.begin(), renderables_.end(), node);
    if (it != renderables_.end()) renderables_.erase(it);
}

void Q3BSP::updateLightGeometry() {
    lightsDirty_ = false;
    ++lightGeneration_;
}

}  // namespace vok::scene
