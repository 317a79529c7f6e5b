/*
 * Loads a Quake III IBSP map from a file or a memory buffer into per-lump vectors. load runs its
 * steps in a fixed order: readHeader bounds every lump inside the buffer, convertLumps copies the
 * records into world axes and scale, loadVisData copies the cluster bit rows, then the check
 * functions confirm, each relying on the ones before it, that every index a record holds lies
 * inside the lump it names. The first failure goes through fail, which logs it, empties every lump
 * and leaves the map invalid. Lights and renderables are kept in separate pointer lists without
 * duplicates.
 */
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

using namespace q3;

static_assert(sizeof(BSPVertex) == sizeof(RawVertex), "vertex records keep the file's stride");

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Output longer than 511 characters is cut off.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A range [first, first + n) inside [0, total).
bool rangeOk(std::int64_t first, std::int64_t n, std::int64_t total) {
    // Computed in 64 bits so that an int32 first + n cannot overflow; an empty range may start at
    // total, e.g. first 5, n 0, total 5 passes.
    return first >= 0 && n >= 0 && first + n <= total;
}
bool indexOk(std::int64_t i, std::int64_t total) { return i >= 0 && i < total; }

bool finite3(const Vector3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Map axes to world axes: (x, y, z) -> (-x, z, -y).
Vector3f toWorld(const float* v, float s) { return Vector3f(-v[0] * s, v[2] * s, -v[1] * s); }

// The axis change negates two axes, which swaps their ends: map x from -10 to 20 becomes world x
// from -20 to 10, hence the per-axis min and max.
void convertBounds(const float* mins, const float* maxs, float s, Vector3f& outMins, Vector3f& outMaxs) {
    Vector3f a = toWorld(mins, s), b = toWorld(maxs, s);
    for (int i = 0; i < 3; ++i) {
        outMins[i] = std::min(a[i], b[i]);
        outMaxs[i] = std::max(a[i], b[i]);
    }
}

// Saturates at the int limits instead of overflowing the cast.
int clampToInt(double v) {
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Integer bounds: converted, scaled outwards to whole units and re-ordered per axis.
void convertBounds(const std::int32_t* mins, const std::int32_t* maxs, double s, int* outMins, int* outMaxs) {
    // Worked in double so an int32 coordinate times the scale keeps its precision; floor and ceil
    // then round outward, so a world minimum of -1.5 becomes -2 and a maximum of 2.5 becomes 3.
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
    // Points into the buffer given to load and is not owned.
    const unsigned char* data;
    std::uint32_t length;
};

// Fills out with one converted record per whole Raw record of the lump.
template <class Raw, class Out, class Convert>
void convertRecords(LumpView lump, std::vector<Out>& out, Convert convert) {
    // Bytes after the last whole record are ignored.
    const std::size_t n = lump.length / sizeof(Raw);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Raw r;
        // Copied out rather than cast in place, since a lump can start at any byte offset and
        // gives no alignment for Raw.
        std::memcpy(&r, lump.data + i * sizeof(Raw), sizeof(Raw));
        convert(r, out[i]);
    }
}

// Records whose file layout is their memory layout.
template <class T>
void copyRecords(LumpView lump, std::vector<T>& out) {
    out.resize(lump.length / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), lump.data, out.size() * sizeof(T));
}

// Widens for the %lld conversions in the messages.
long long ll(std::int64_t v) { return static_cast<long long>(v); }

}  // namespace

// Offsets and lengths as readHeader accepted them; data is the caller's buffer, so a view is valid
// only while load runs.
struct Q3BSP::Lumps {
    const unsigned char* data = nullptr;
    std::uint32_t offset[NUM_LUMPS] = {}, length[NUM_LUMPS] = {};
    LumpView operator[](int i) const { return LumpView{data + offset[i], length[i]}; }
};

Q3BSP::Q3BSP(const vok::base::String& path, Renderer* renderer, LoadProgress* progress, float scale)
    : path_(path), renderer_(renderer), scale_(scale) {
    vok::base::Localfile file;
    if (!file.open(path, "rb")) {
        fail(path.STLstring() + " could not be opened");
        return;
    }
    std::uint64_t size = file.size();
    // Checked before readAll so an oversized file is never read into memory.
    if (size > maxFileSize) {
        fail(format("%s is too large (%llu bytes)", path.cstr(), static_cast<unsigned long long>(size)));
        return;
    }
    std::vector<unsigned char> data = file.readAll();
    // A short read fails rather than parsing a truncated buffer.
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
    // A null buffer is treated as empty, so readHeader reports it as shorter than the header.
    load(static_cast<const unsigned char*>(data), data ? size : 0, progress);
}

Q3BSP::~Q3BSP() = default;

// Returns false so that each check can end with return fail(...); the lumps are emptied so an
// invalid map holds no half-checked data.
bool Q3BSP::fail(const std::string& reason) {
    valid_ = false;
    error_ = reason;
    vok::base::log("Q3BSP", vok::base::LOG_ERROR) << reason << "\n";
    clearLumps();
    return false;
}

void Q3BSP::clearLumps() {
    // Swapping with a fresh vector releases the capacity, which clear() would keep.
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
    auto report = [progress](float f) {
        if (progress) progress->loadProgress(f);
    };
    report(0.0f);
    Lumps lumps;
    if (!readHeader(data, size, lumps)) return;
    convertLumps(lumps);
    if (!loadVisData(lumps)) return;
    report(0.5f);
    // The checks stop at the first failure, and their order matters: node children are bounded
    // before checkTree follows them, and checkCounts guarantees the node 0 that checkTree starts
    // from.
    if (!checkCounts() || !checkPlanes() || !checkNodes() || !checkLeaves() || !checkLeafLists() ||
        !checkModels() || !checkBrushes() || !checkVertices() || !checkEffects() || !checkFaces() ||
        !checkTree())
        return;
    // valid_ and the final progress report come only after every check has passed.
    valid_ = true;
    report(1.0f);
}

// The scale, the magic, the version and every lump's place and record size.
bool Q3BSP::readHeader(const unsigned char* data, std::size_t size, Lumps& lumps) {
    const char* name = path_.cstr();
    // The scale multiplies every position and bound, so it is checked before anything is
    // converted.
    if (!std::isfinite(scale_) || scale_ <= 0.0f)
        return fail(format("%s: scale %g is not a positive number", name, static_cast<double>(scale_)));
    // Checked before the header is copied out of the buffer.
    if (size < sizeof(Header)) return fail(format("%s: file of %zu bytes is shorter than the header", name, size));
    Header header;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.magic, MAGIC, sizeof MAGIC) != 0) return fail(format("%s: not an IBSP file", name));
    if (header.version != VERSION)
        return fail(format("%s: version %d, expected %d", name, header.version, VERSION));
    lumps.data = data;
    for (int i = 0; i < NUM_LUMPS; ++i) {
        const std::int32_t off = header.lumps[i].offset, len = header.lumps[i].length;
        // Summed in 64 bits: an offset of 2147483647 plus a length of 1 would overflow int32 and
        // slip past the size test.
        if (off < 0 || len < 0 || static_cast<std::uint64_t>(off) + static_cast<std::uint64_t>(len) > size)
            return fail(format("%s: lump %s (offset %d, length %d) lies outside the file of %zu bytes", name,
                               lumpName[i], off, len, size));
        if (len % recordSize[i] != 0)
            return fail(format("%s: lump %s length %d is not a multiple of its record size %zu", name,
                               lumpName[i], len, recordSize[i]));
        // Both are non-negative here, so the unsigned casts keep their values.
        lumps.offset[i] = static_cast<std::uint32_t>(off);
        lumps.length[i] = static_cast<std::uint32_t>(len);
    }
    return true;
}

// One record per whole file record, converted to world space.
void Q3BSP::convertLumps(const Lumps& lumps) {
    // Entity text: the lump's bytes up to the first zero, if any.
    const char* text = reinterpret_cast<const char*>(lumps[LUMP_ENTITIES].data);
    // strnlen stops at the lump's end, so text without a terminating zero never reads past it; an
    // empty lump gives an empty string.
    entities_ = vok::base::String(text, strnlen(text, lumps.length[LUMP_ENTITIES]));

    // Integer bounds are scaled in double, float positions and distances in float.
    const double s = scale_;
    const float sf = scale_;
    convertRecords<RawShader>(lumps[LUMP_SHADERS], shaders_, [](const RawShader& r, BSPShader& sh) {
        std::memcpy(sh.name, r.name, sizeof sh.name);
        // A name that fills the whole field loses its last byte to the terminator.
        sh.name[sizeof sh.name - 1] = '\0';
        sh.surfaceFlags = r.flags;
        sh.contents = r.contents;
    });
    convertRecords<RawPlane>(lumps[LUMP_PLANES], planes_, [sf](const RawPlane& r, BSPPlane& p) {
        // The axis change is orthogonal, so the re-axed normal with the distance scaled like the
        // positions keeps n · p = d for the scaled points.
        p.normal = toWorld(r.normal, 1.0f);
        p.d = r.dist * sf;
    });
    convertRecords<RawNode>(lumps[LUMP_NODES], nodes_, [s](const RawNode& r, BSPNode& n) {
        n.plane = r.plane;
        n.children[0] = r.children[0];
        n.children[1] = r.children[1];
        convertBounds(r.mins, r.maxs, s, n.mins, n.maxs);
    });
    convertRecords<RawLeaf>(lumps[LUMP_LEAFS], leaves_, [s](const RawLeaf& r, BSPLeaf& l) {
        l.cluster = r.cluster;
        l.area = r.area;
        convertBounds(r.mins, r.maxs, s, l.mins, l.maxs);
        l.leafface = r.leafface;
        l.n_leaffaces = r.n_leaffaces;
        l.leafbrush = r.leafbrush;
        l.n_leafbrushes = r.n_leafbrushes;
    });
    copyRecords(lumps[LUMP_LEAFFACES], leaffaces_);
    copyRecords(lumps[LUMP_LEAFBRUSHES], leafbrushes_);
    convertRecords<RawModel>(lumps[LUMP_MODELS], models_, [sf](const RawModel& r, BSPModel& m) {
        convertBounds(r.mins, r.maxs, sf, m.mins, m.maxs);
        m.face = r.face;
        m.n_faces = r.n_faces;
        m.brush = r.brush;
        m.n_brushes = r.n_brushes;
    });
    convertRecords<RawBrush>(lumps[LUMP_BRUSHES], brushes_, [](const RawBrush& r, BSPBrush& b) {
        b = BSPBrush{r.brushside, r.n_brushsides, r.texture};
    });
    convertRecords<RawBrushSide>(lumps[LUMP_BRUSHSIDES], brushsides_, [](const RawBrushSide& r, BSPBrushSide& b) {
        b = BSPBrushSide{r.plane, r.texture};
    });
    convertRecords<RawVertex>(lumps[LUMP_VERTEXES], vertices_, [sf](const RawVertex& r, BSPVertex& v) {
        // Positions are scaled and normals only re-axed; texture and lightmap coordinates and
        // colours are copied unchanged.
        v.position = toWorld(r.position, sf);
        std::memcpy(v.texcoord, r.texcoord, sizeof v.texcoord);
        v.normal = toWorld(r.normal, 1.0f);
        std::memcpy(v.color, r.color, sizeof v.color);
    });
    copyRecords(lumps[LUMP_MESHVERTS], meshverts_);
    convertRecords<RawEffect>(lumps[LUMP_EFFECTS], effects_, [](const RawEffect& r, BSPEffect& e) {
        std::memcpy(e.name, r.name, sizeof e.name);
        e.name[sizeof e.name - 1] = '\0';
        e.brush = r.brush;
        e.unknown = r.unknown;
    });
    convertRecords<RawFace>(lumps[LUMP_FACES], faces_, [sf](const RawFace& r, BSPFace& f) {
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
        // lm_origin is scaled like a position; lm_vecs and the normal are only re-axed.
        f.lm_origin = toWorld(r.lm_origin, sf);
        f.normal = toWorld(r.normal, 1.0f);
    });
    copyRecords(lumps[LUMP_LIGHTMAPS], lightmaps_);
    copyRecords(lumps[LUMP_LIGHTVOLS], lightvols_);
}

// The visdata header and rows; an empty lump means an unvised map.
bool Q3BSP::loadVisData(const Lumps& lumps) {
    const char* name = path_.cstr();
    const LumpView lump = lumps[LUMP_VISDATA];
    // An empty lump leaves visdata_ empty, which checkLeaves reads as an unvised map.
    if (lump.length == 0) return true;
    // Signed, so a lump shorter than the header shows as negative rather than wrapping.
    const std::int64_t avail = static_cast<std::int64_t>(lump.length) - static_cast<std::int64_t>(sizeof(RawVisHeader));
    if (avail < 0) return fail(format("%s: visdata lump of %u bytes is shorter than its header", name, lump.length));
    RawVisHeader vis;
    std::memcpy(&vis, lump.data, sizeof vis);
    const std::int32_t n = vis.n_vecs, sz = vis.sz_vecs;
    // The product is formed in 64 bits, which two int32 factors cannot overflow.
    if (n < 0 || sz < 0 || static_cast<std::int64_t>(n) * sz > avail)
        return fail(format("%s: visdata of %d clusters by %d bytes does not fit its lump of %u bytes", name, n, sz,
                           lump.length));
    // Each row needs one bit per cluster: 100 clusters need at least 13 bytes, since 13 * 8 = 104.
    if (static_cast<std::int64_t>(sz) * 8 < n)
        return fail(format("%s: visdata rows of %d bytes are too short for %d clusters", name, sz, n));
    visdata_.n_vecs = n;
    visdata_.sz_vecs = sz;
    const unsigned char* rows = lump.data + sizeof(RawVisHeader);
    // Only the n * sz bytes of rows are kept; any bytes after them in the lump are dropped.
    visdata_.vecs.assign(rows, rows + static_cast<std::size_t>(n) * static_cast<std::size_t>(sz));
    return true;
}

bool Q3BSP::checkCounts() {
    // checkTree starts at node 0, so an empty node lump would be read out of range.
    if (models_.empty() || nodes_.empty() || leaves_.empty())
        return fail(format("%s: the map needs at least one model, node and leaf (%zu, %zu, %zu)", path_.cstr(),
                           models_.size(), nodes_.size(), leaves_.size()));
    return true;
}

bool Q3BSP::checkPlanes() {
    for (std::size_t i = 0; i < planes_.size(); ++i)
        if (!finite3(planes_[i].normal) || !std::isfinite(planes_[i].d))
            return fail(format("%s: plane %zu is not finite", path_.cstr(), i));
    return true;
}

bool Q3BSP::checkNodes() {
    const char* name = path_.cstr();
    const std::int64_t nPlanes = planes_.size(), nNodes = nodes_.size(), nLeaves = leaves_.size();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const BSPNode& n = nodes_[i];
        if (!indexOk(n.plane, nPlanes))
            return fail(format("%s: node %zu names plane %d of %lld", name, i, n.plane, ll(nPlanes)));
        for (int c : n.children) {
            // A negative child names leaf -(c + 1), so -1 is leaf 0.
            bool ok = c >= 0 ? indexOk(c, nNodes) : indexOk(-(static_cast<std::int64_t>(c) + 1), nLeaves);
            if (!ok)
                return fail(format("%s: node %zu has child %d outside %lld nodes and %lld leaves", name, i, c,
                                   ll(nNodes), ll(nLeaves)));
        }
    }
    return true;
}

bool Q3BSP::checkLeaves() {
    const char* name = path_.cstr();
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        const BSPLeaf& l = leaves_[i];
        // Ranges are checked here and the list entries in checkLeafLists, so together a leaf's
        // lists resolve to real faces and brushes.
        if (!rangeOk(l.leafface, l.n_leaffaces, leaffaces_.size()) ||
            !rangeOk(l.leafbrush, l.n_leafbrushes, leafbrushes_.size()))
            return fail(format("%s: leaf %zu ranges (faces %d+%d, brushes %d+%d) lie outside their lumps", name, i,
                               l.leafface, l.n_leaffaces, l.leafbrush, l.n_leafbrushes));
        // Without visibility data (an unvised map) every cluster sees every other.
        if (l.cluster != -1 && visdata_.n_vecs > 0 && !indexOk(l.cluster, visdata_.n_vecs))
            return fail(format("%s: leaf %zu cluster %d is not below the %d clusters of the visdata", name, i,
                               l.cluster, visdata_.n_vecs));
    }
    return true;
}

bool Q3BSP::checkLeafLists() {
    const char* name = path_.cstr();
    for (std::size_t i = 0; i < leaffaces_.size(); ++i)
        if (!indexOk(leaffaces_[i], faces_.size()))
            return fail(format("%s: leafface %zu names face %d of %zu", name, i, leaffaces_[i], faces_.size()));
    for (std::size_t i = 0; i < leafbrushes_.size(); ++i)
        if (!indexOk(leafbrushes_[i], brushes_.size()))
            return fail(format("%s: leafbrush %zu names brush %d of %zu", name, i, leafbrushes_[i], brushes_.size()));
    return true;
}

bool Q3BSP::checkModels() {
    const char* name = path_.cstr();
    for (std::size_t i = 0; i < models_.size(); ++i) {
        const BSPModel& m = models_[i];
        if (!finite3(m.mins) || !finite3(m.maxs)) return fail(format("%s: model %zu bounds are not finite", name, i));
        if (!rangeOk(m.face, m.n_faces, faces_.size()) || !rangeOk(m.brush, m.n_brushes, brushes_.size()))
            return fail(format("%s: model %zu ranges (faces %d+%d, brushes %d+%d) lie outside their lumps", name, i,
                               m.face, m.n_faces, m.brush, m.n_brushes));
    }
    return true;
}

bool Q3BSP::checkBrushes() {
    const char* name = path_.cstr();
    const std::int64_t nShaders = shaders_.size();
    for (std::size_t i = 0; i < brushes_.size(); ++i) {
        const BSPBrush& b = brushes_[i];
        // A brush's shader must be a loaded one and its sides must lie in the brushside lump.
        if (!rangeOk(b.brushside, b.n_brushsides, brushsides_.size()) || !indexOk(b.texture, nShaders))
            return fail(format("%s: brush %zu (sides %d+%d, shader %d) refers outside its lumps", name, i,
                               b.brushside, b.n_brushsides, b.texture));
    }
    for (std::size_t i = 0; i < brushsides_.size(); ++i) {
        const BSPBrushSide& b = brushsides_[i];
        if (!indexOk(b.plane, planes_.size()) || !indexOk(b.texture, nShaders))
            return fail(format("%s: brushside %zu (plane %d, shader %d) refers outside its lumps", name, i, b.plane,
                               b.texture));
    }
    return true;
}

// Positions feed the trace and the physics: a non-finite one rejects the map. Texture
// coordinates and normals only shade; some shipped maps hold a NaN there, which is cleared to
// 0 with a warning.
bool Q3BSP::checkVertices() {
    const char* name = path_.cstr();
    std::size_t cleared = 0;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        BSPVertex& v = vertices_[i];
        if (!finite3(v.position)) return fail(format("%s: vertex %zu position is not finite", name, i));
        bool fixed = false;
        // A vertex counts once however many of its coordinates or normal components were cleared.
        for (auto& pair : v.texcoord)
            for (float& c : pair)
                if (!std::isfinite(c)) {
                    c = 0.0f;
                    fixed = true;
                }
        if (!finite3(v.normal)) {
            // The whole normal is zeroed, not just its bad component.
            v.normal = Vector3f();
            fixed = true;
        }
        if (fixed) ++cleared;
    }
    if (cleared)
        vok::base::log("Q3BSP", vok::base::LOG_WARNING)
            << format("%s: %zu vertices had non-finite texture coordinates or normals, set to 0", name, cleared)
            << "\n";
    return true;
}

bool Q3BSP::checkEffects() {
    for (std::size_t i = 0; i < effects_.size(); ++i)
        if (effects_[i].brush != -1 && !indexOk(effects_[i].brush, brushes_.size()))
            return fail(format("%s: effect %zu names brush %d of %zu", path_.cstr(), i, effects_[i].brush,
                               brushes_.size()));
    return true;
}

bool Q3BSP::checkFaces() {
    const char* name = path_.cstr();
    const std::int64_t nShaders = shaders_.size(), nEffects = effects_.size(), nVertices = vertices_.size(),
                       nLightmaps = lightmaps_.size();
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        BSPFace& f = faces_[i];
        if (!indexOk(f.texture, nShaders))
            return fail(format("%s: face %zu names shader %d of %lld", name, i, f.texture, ll(nShaders)));
        // Flares are written with effect 0 even in maps without effects; they have no fog.
        if (f.type == FACE_BILLBOARD && !indexOk(f.effect, nEffects)) f.effect = -1;
        if (f.effect != -1 && !indexOk(f.effect, nEffects))
            return fail(format("%s: face %zu names effect %d of %lld", name, i, f.effect, ll(nEffects)));
        // Negative indices down to LIGHTMAP_SPECIAL_MIN pass as special values; a non-negative one
        // must name a stored lightmap.
        if (f.lm_index < LIGHTMAP_SPECIAL_MIN || (f.lm_index >= 0 && f.lm_index >= nLightmaps))
            return fail(format("%s: face %zu names lightmap %d of %lld", name, i, f.lm_index, ll(nLightmaps)));
        if (!rangeOk(f.vertex, f.n_vertexes, nVertices) || !rangeOk(f.meshvert, f.n_meshverts, meshverts_.size()))
            return fail(format("%s: face %zu ranges (vertices %d+%d, meshverts %d+%d) lie outside their lumps", name,
                               i, f.vertex, f.n_vertexes, f.meshvert, f.n_meshverts));
        // Polygons and meshes are drawn from their meshverts three at a time.
        if ((f.type == FACE_POLYGON || f.type == FACE_MESH) && f.n_meshverts % 3 != 0)
            return fail(format("%s: face %zu has %d meshverts, not whole triangles", name, i, f.n_meshverts));
        // The control grid must fit in the face's vertices, multiplied in 64 bits: 3 x 5 needs at
        // least 15. A size of zero passes here.
        if (f.type == FACE_PATCH &&
            (f.size[0] < 0 || f.size[1] < 0 || static_cast<std::int64_t>(f.size[0]) * f.size[1] > f.n_vertexes))
            return fail(format("%s: patch face %zu of %dx%d control points has %d vertices", name, i, f.size[0],
                               f.size[1], f.n_vertexes));
        // Meshverts are offsets from the face's first vertex; their own range was checked above,
        // so the lookup stays in bounds, and each sum must name a vertex, so a negative offset
        // passes if it lands in range.
        for (std::int64_t k = f.meshvert; k < static_cast<std::int64_t>(f.meshvert) + f.n_meshverts; ++k) {
            std::int64_t v = static_cast<std::int64_t>(f.vertex) + meshverts_[k];
            if (!indexOk(v, nVertices))
                return fail(format("%s: face %zu meshvert %lld names vertex %lld of %lld", name, i, ll(k), ll(v),
                                   ll(nVertices)));
        }
        if (!finite3(f.normal) || !finite3(f.lm_origin) || !finite3(f.lm_vecs[0]) || !finite3(f.lm_vecs[1]))
            return fail(format("%s: face %zu is not finite", name, i));
    }
    return true;
}

// The world tree from node 0: every node reached once, depth bounded.
bool Q3BSP::checkTree() {
    // An explicit stack keeps a deep tree from exhausting the call stack; seen rejects any node
    // reached twice, which covers shared subtrees and cycles, including one back to node 0. Nodes
    // unreachable from node 0 are never visited and pass.
    std::vector<char> seen(nodes_.size(), 0);
    std::vector<std::pair<int, int>> stack{{0, 1}};
    seen[0] = 1;
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        // Depth counts from 1 at node 0.
        if (depth > maxTreeDepth) return fail(format("%s: node tree deeper than %d", path_.cstr(), maxTreeDepth));
        for (int c : nodes_[n].children) {
            // Negative children are leaves and end the walk.
            if (c < 0) continue;
            if (seen[c]) return fail(format("%s: node %d is reached more than once in the node tree", path_.cstr(), c));
            seen[c] = 1;
            stack.emplace_back(c, depth + 1);
        }
    }
    return true;
}

void Q3BSP::addLight(Light* light) {
    // Null and already-listed lights are ignored; each change marks the light geometry dirty until
    // updateLightGeometry clears it.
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
    // Null and already-listed nodes are ignored.
    if (!node || std::find(renderables_.begin(), renderables_.end(), node) != renderables_.end()) return;
    renderables_.push_back(node);
}

void Q3BSP::removeRenderable(Node* node) {
    auto it = std::find(renderables_.begin(), renderables_.end(), node);
    if (it != renderables_.end()) renderables_.erase(it);
}

// Only clears the flag; no geometry is rebuilt here.
void Q3BSP::updateLightGeometry() { lightsDirty_ = false; }

}  // namespace vok::scene
