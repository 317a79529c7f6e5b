/*
 * Compiles parsed map entities into a BSP file image. Compiler::run sorts entities into the world
 * model (worldspawn plus func_group brushes) and one model per other brush entity. Each brush goes
 * through side collection, clipping and axial ordering with bevels, and its visible sides become
 * faces. The run then writes brush records, builds the world tree, lights the lit faces and
 * serializes everything. The steps share the plane table, shader list, built brushes and face
 * bounds, so their order matters. Any step may throw CompileFailure, which MAPC_Compile turns into
 * an error result; MAPC_CompileFile wraps that with file input and output.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "tools/mapc/BspData.h"
#include "tools/mapc/BspTree.h"
#include "tools/mapc/Lighting.h"
#include "vok/base/StringUtil.h"
#include "tools/mapc/MapParser.h"
#include "tools/mapc/PlaneTable.h"
#include "tools/mapc/mapc.h"

namespace mapc {

namespace {

// Bound on brush coordinates; a brush whose bounds pass it is reported as open, since an unclosed
// brush keeps part of its huge base winding.
const double kWorldLimit = 65536.0;
// Tolerance passed to winding clipping; points this close to a plane count as on it.
const double kClipEpsilon = 0.01;

struct BuiltSide {
    int plane = 0;
    int shader = 0;
    Winding winding;
    bool bevel = false;
    // Map side this side came from; null for bevel sides, which emitFaces skips.
    const MapSide* source = nullptr;
};

struct BuiltBrush {
    std::vector<BuiltSide> sides;
    int shader = 0;
    int contents = 0;
    Bounds bounds;
};

struct CompileFailure {
    std::string message;
    // Map line for the error prefix; 0 means no line is shown.
    int line = 0;
};


// Needs three finite numbers, ignores any trailing text and leaves out untouched on failure.
bool parseVector(const std::string& text, Vec3& out) {
    std::istringstream in(text);
    Vec3 v;
    if (!(in >> v.x >> v.y >> v.z)) return false;
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    out = v;
    return true;
}

// Leaves out unchanged on failure, so callers keep their default value.
bool parseScalar(const std::string& text, double& out) {
    std::istringstream in(text);
    double v;
    if (!(in >> v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Texture axes of the classic format: the axial base that best matches the normal, rotated and
// scaled as the side says.
void textureVecs(const Vec3& normal, const MapSide& side, double vecs[2][4]) {
    static const double baseAxis[18][3] = {
        {0, 0, 1},  {1, 0, 0}, {0, -1, 0},  // floor
        {0, 0, -1}, {1, 0, 0}, {0, -1, 0},  // ceiling
        {1, 0, 0},  {0, 1, 0}, {0, 0, -1},  // west wall
        {-1, 0, 0}, {0, 1, 0}, {0, 0, -1},  // east wall
        {0, 1, 0},  {1, 0, 0}, {0, 0, -1},  // south wall
        {0, -1, 0}, {1, 0, 0}, {0, 0, -1},  // north wall
    };
    // Strict comparison with a small margin means ties keep the earlier axis. For example, a
    // 45-degree wall between floor and west wall picks floor.
    double best = 0;
    int bestAxis = 0;
    for (int i = 0; i < 6; ++i) {
        const double* b = baseAxis[i * 3];
        double dot = normal.x * b[0] + normal.y * b[1] + normal.z * b[2];
        if (dot > best + 0.0001) {
            best = dot;
            bestAxis = i;
        }
    }
    double v[2][3];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) v[i][j] = baseAxis[bestAxis * 3 + 1 + i][j];
    // A zero scale is treated as 1 so the division below stays finite.
    double scale[2] = {side.scale[0] != 0 ? side.scale[0] : 1, side.scale[1] != 0 ? side.scale[1] : 1};
    double sinv, cosv;
    if (side.rotate == 0) sinv = 0, cosv = 1;
    else if (side.rotate == 90) sinv = 1, cosv = 0;
    else if (side.rotate == 180) sinv = 0, cosv = -1;
    else if (side.rotate == 270) sinv = -1, cosv = 0;
    else {
        double ang = side.rotate / 180.0 * M_PI;
        sinv = std::sin(ang);
        cosv = std::cos(ang);
    }
    // sv and tv index the one nonzero component of each base axis; the rotation mixes only those
    // two components. For floor with rotate 90, s (1,0,0) becomes (0,1,0) and t (0,-1,0) becomes
    // (1,0,0).
    int sv = v[0][0] != 0 ? 0 : (v[0][1] != 0 ? 1 : 2);
    int tv = v[1][0] != 0 ? 0 : (v[1][1] != 0 ? 1 : 2);
    for (int i = 0; i < 2; ++i) {
        double ns = cosv * v[i][sv] - sinv * v[i][tv];
        double nt = sinv * v[i][sv] + cosv * v[i][tv];
        v[i][sv] = ns;
        v[i][tv] = nt;
    }
    for (int i = 0; i < 2; ++i) {
        // Dividing by the scale lengthens the axis for small scales, e.g. scale 0.5 doubles
        // texture coordinates; emitFaces later divides by the texture size.
        for (int j = 0; j < 3; ++j) vecs[i][j] = v[i][j] / scale[i];
        vecs[i][3] = side.shift[i];
    }
}

class Compiler {
public:
    Compiler(const CompileOptions& options, CompileResult& result) : options_(options), result_(result) {}

    // Expects entities to be non-empty with the worldspawn first; MAPC_Compile checks this before
    // calling.
    void run(const std::vector<MapEntity>& entities) {
        EntityModels models = sortEntities(entities);
        double ambient = 20;
        // Reads _ambient, then ambient, so a readable ambient wins over _ambient; unreadable
        // values leave the default of 20.
        for (const char* key : {"_ambient", "ambient"})
            if (const std::string* v = entities[0].value(key)) parseScalar(*v, ambient);
        // Must run before writeBrushes, buildWorldTree and lightFaces, which read brushes_,
        // faceBounds_ and data_.models[0] filled here.
        std::vector<LitFace> litFaces = buildModels(models.brushes);
        writeBrushes();
        buildWorldTree();
        lightFaces(litFaces, ambient);
        data_.entities = entityString(models.kept, models.modelOf);
        // Copied only after the tree build, because MAPC_BuildTree receives planes_ as well.
        data_.planes = planes_.planes();
        data_.shaders = shaders_;
        countStats(static_cast<int>(models.kept.size()));
        result_.bsp = MAPC_WriteBsp(data_);
        result_.ok = true;
    }

private:
    // The entities that are written, the model of each (0 world, -1 none) and each model's brushes.
    struct EntityModels {
        std::vector<const MapEntity*> kept;
        std::vector<int> modelOf;
        // Starts with one empty list, the world model's brushes.
        std::vector<std::vector<const MapBrush*>> brushes{1};
    };

    // Brushes of the world (worldspawn and func_group), then one model per brush entity; lights
    // are collected on the way.
    EntityModels sortEntities(const std::vector<MapEntity>& entities) {
        EntityModels m;
        for (size_t i = 0; i < entities.size(); ++i) {
            const MapEntity& e = entities[i];
            const std::string* cls = e.value("classname");
            if (i == 0 || (cls && *cls == "func_group")) {
                // Entity 0 always falls in here and is kept; a func_group is merged into the world
                // and then skipped by the continue below.
                for (const MapBrush& b : e.brushes) m.brushes[0].push_back(&b);
                if (i != 0) continue;
            } else if (!cls) {
                warn(e.line, "entity without a classname");
            }
            m.kept.push_back(&e);
            if (i != 0 && !e.brushes.empty()) {
                // The new model's index equals the current number of brush lists, before this
                // entity's list is added.
                m.modelOf.push_back(static_cast<int>(m.brushes.size()));
                m.brushes.emplace_back();
                for (const MapBrush& b : e.brushes) m.brushes.back().push_back(&b);
            } else {
                m.modelOf.push_back(i == 0 ? 0 : -1);
            }
            if (cls && *cls == "light") addLight(e);
        }
        return m;
    }

    // Every model's brushes, bounds and visible faces; returns the faces that get a lightmap.
    std::vector<LitFace> buildModels(const std::vector<std::vector<const MapBrush*>>& modelBrushes) {
        std::vector<LitFace> litFaces;
        for (size_t m = 0; m < modelBrushes.size(); ++m) {
            BspModel model{};
            // model.brush and model.face are start indices into brushes_ and data_.faces; each
            // model's brushes and faces form one contiguous range.
            model.brush = static_cast<int>(brushes_.size());
            model.face = static_cast<int>(data_.faces.size());
            for (const MapBrush* mb : modelBrushes[m]) {
                BuiltBrush b;
                // All brushes of the model are built before any face is emitted, because hidden()
                // tests each face against every other brush of the same model.
                buildBrush(*mb, b);
                brushes_.push_back(std::move(b));
            }
            model.n_brushes = static_cast<int>(brushes_.size()) - model.brush;
            Bounds mb{{0, 0, 0}, {0, 0, 0}};
            for (int i = model.brush; i < model.brush + model.n_brushes; ++i) {
                const Bounds& b = brushes_[i].bounds;
                for (int a = 0; a < 3; ++a) {
                    // The first brush seeds the bounds; a model without brushes keeps the zero
                    // bounds it started with.
                    mb.mins[a] = i == model.brush ? b.mins[a] : std::min(mb.mins[a], b.mins[a]);
                    mb.maxs[a] = i == model.brush ? b.maxs[a] : std::max(mb.maxs[a], b.maxs[a]);
                }
                emitFaces(i, model.brush, model.n_brushes, litFaces);
            }
            for (int a = 0; a < 3; ++a) {
                model.mins[a] = static_cast<float>(mb.mins[a]);
                model.maxs[a] = static_cast<float>(mb.maxs[a]);
            }
            model.n_faces = static_cast<int>(data_.faces.size()) - model.face;
            data_.models.push_back(model);
        }

        return litFaces;
    }

    // The BSP tree over the world's brushes and faces.
    void buildWorldTree() {
        std::vector<TreeItem> treeBrushes, treeFaces;
        const BspModel& world = data_.models[0];
        for (int i = world.brush; i < world.brush + world.n_brushes; ++i) treeBrushes.push_back({i, brushes_[i].bounds});
        // faceBounds_ runs parallel to data_.faces, so face index i finds its bounds at the same
        // index.
        for (int i = world.face; i < world.face + world.n_faces; ++i) treeFaces.push_back({i, faceBounds_[i]});
        MAPC_BuildTree(treeBrushes, treeFaces, planes_, data_);
    }

    // Lightmaps of the lit faces, with the world's solid brushes casting shadows.
    void lightFaces(const std::vector<LitFace>& litFaces, double ambient) {
        const BspModel& world = data_.models[0];
        std::vector<Occluder> occluders;
        for (int i = world.brush; i < world.brush + world.n_brushes; ++i) {
            // Only solid world brushes cast shadows; each occluder uses all of its brush's side
            // planes, bevels included.
            if (!(brushes_[i].contents & CONTENTS_SOLID)) continue;
            Occluder o;
            o.bounds = brushes_[i].bounds;
            for (const BuiltSide& s : brushes_[i].sides) o.planes.push_back(planes_[s.plane]);
            occluders.push_back(std::move(o));
        }
        LightingSetup setup;
        setup.luxelSize = options_.luxelSize;
        setup.ambient = ambient;
        setup.shadows = options_.shadows;
        MAPC_BuildLightmaps(litFaces, lights_, occluders, setup, data_);
    }

    void countStats(int entities) {
        CompileStats& st = result_.stats;
        st.entities = entities;
        st.shaders = static_cast<int>(data_.shaders.size());
        st.planes = static_cast<int>(data_.planes.size());
        st.nodes = static_cast<int>(data_.nodes.size());
        st.leaves = static_cast<int>(data_.leaves.size());
        st.brushes = static_cast<int>(data_.brushes.size());
        st.brushSides = static_cast<int>(data_.brushSides.size());
        st.models = static_cast<int>(data_.models.size());
        st.faces = static_cast<int>(data_.faces.size());
        st.vertices = static_cast<int>(data_.vertices.size());
        st.lightmaps = static_cast<int>(data_.lightmaps.size() / (sizeof(q3::RawLightmap)));
    }

    void warn(int line, const std::string& what) {
        // Warnings are formatted as "line N: text".
        result_.warnings.push_back("line " + std::to_string(line) + ": " + what);
    }

    void addLight(const MapEntity& e) {
        PointLight light;
        const std::string* origin = e.value("origin");
        // A light without a readable origin is dropped and never reaches lights_.
        if (!origin || !parseVector(*origin, light.origin)) {
            warn(e.line, "light without a readable origin ignored");
            return;
        }
        if (const std::string* v = e.value("light")) {
            // On a bad value the intensity keeps the PointLight default.
            if (!parseScalar(*v, light.intensity)) warn(e.line, "unreadable light intensity, 300 used");
        }
        if (const std::string* v = e.value("_color")) {
            Vec3 c;
            // Negative or unreadable channels leave the colour at its default.
            if (parseVector(*v, c) && c.x >= 0 && c.y >= 0 && c.z >= 0) {
                double m = std::max({c.x, c.y, c.z});
                // Scales so the largest channel is at most 1. For example, 255 128 0 becomes about
                // 1, 0.502, 0, while 0.5 0.5 0.5 is kept as given.
                light.color = m > 1 ? c * (1.0 / m) : c;
            } else {
                warn(e.line, "unreadable light colour, white used");
            }
        }
        lights_.push_back(light);
    }

    int shaderFor(const MapSide& side) {
        std::string name = "textures/" + side.texture;
        // The limit applies to the prefixed name, so the texture name itself may have at most 54
        // characters.
        if (name.size() > 63) throw CompileFailure{"texture name longer than 63 characters: " + name, side.line};
        // Lookup uses the exact name, so names differing only in case become separate shaders; the
        // special cases below compare the lowercased name.
        auto it = shaderIndex_.find(name);
        int index;
        if (it != shaderIndex_.end()) {
            index = it->second;
        } else {
            BspShader s;
            s.name = name;
            std::string tex = vok::base::lowerCase(side.texture);
            // Every new shader starts solid except clip and trigger, which replace solid with
            // their own contents.
            s.contents = CONTENTS_SOLID;
            if (tex == "common/nodraw" || tex == "common/caulk") {
                s.flags = SURF_NODRAW;
            } else if (tex == "common/clip") {
                s.flags = SURF_NODRAW;
                s.contents = CONTENTS_PLAYERCLIP;
            } else if (tex == "common/trigger") {
                s.flags = SURF_NODRAW;
                s.contents = CONTENTS_TRIGGER;
            } else if (tex.find("sky") != std::string::npos || tex.find("skies") != std::string::npos) {
                s.flags = SURF_SKY | SURF_NOLIGHTMAP;
            }
            index = static_cast<int>(shaders_.size());
            shaders_.push_back(s);
            shaderIndex_.emplace(name, index);
        }
        // Each side's flags and contents are ORed into the shared shader, so one side's bits apply
        // to every face and brush using that texture.
        shaders_[index].flags |= side.flags;
        shaders_[index].contents |= side.contents;
        return index;
    }

    void buildBrush(const MapBrush& mb, BuiltBrush& out) {
        std::vector<BuiltSide> sides = brushSides(mb);
        const Bounds bounds = clipSides(mb, sides);
        orderSides(sides, bounds, out);
        out.bounds = bounds;
    }

    // The sides on distinct planes, each with its shader; a repeated plane is dropped with a warning.
    std::vector<BuiltSide> brushSides(const MapBrush& mb) {
        std::vector<BuiltSide> sides;
        for (const MapSide& ms : mb.sides) {
            Plane p;
            if (!MAPC_PlaneFromPoints(ms.points[0], ms.points[1], ms.points[2], p))
                throw CompileFailure{"the three points of this brush side are collinear", ms.line};
            BuiltSide s;
            // Duplicate and opposite checks compare plane indices from planes_; the code treats
            // index s.plane ^ 1 as the plane facing the other way.
            s.plane = planes_.find(p);
            s.source = &ms;
            bool duplicate = false;
            for (const BuiltSide& o : sides) {
                if (o.plane == s.plane) duplicate = true;
                if (o.plane == (s.plane ^ 1))
                    throw CompileFailure{"brush has two opposite sides on one plane and bounds no volume", mb.line};
            }
            if (duplicate) {
                warn(ms.line, "brush side repeats an earlier plane; removed");
                continue;
            }
            // Shaders are registered only for sides that survive, so dropped duplicates add no
            // shader.
            s.shader = shaderFor(ms);
            sides.push_back(std::move(s));
        }
        // A closed convex volume needs at least four planes, e.g. a tetrahedron.
        if (sides.size() < 4) throw CompileFailure{"brush has fewer than four sides and bounds no volume", mb.line};
        return sides;
    }

    // Gives every side its winding (clipped by all other sides) and returns the brush's bounds,
    // snapped to whole units within rounding; a brush without volume or beyond the world fails.
    Bounds clipSides(const MapBrush& mb, std::vector<BuiltSide>& sides) {
        int withWinding = 0;
        Bounds bounds{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
        for (size_t i = 0; i < sides.size(); ++i) {
            // Starts from a square far larger than the world and cuts away everything in front of
            // each other side's plane.
            Winding w = MAPC_BaseWinding(planes_[sides[i].plane]);
            for (size_t j = 0; j < sides.size() && !w.empty(); ++j)
                if (j != i) w = MAPC_ClipWindingBack(w, planes_[sides[j].plane], kClipEpsilon);
            // Slivers with area under 0.001 count as no winding, so such a side gets no face.
            if (!w.empty() && MAPC_WindingArea(w) < 1e-3) w.clear();
            if (w.empty()) continue;
            ++withWinding;
            for (const Vec3& p : w)
                for (int a = 0; a < 3; ++a) {
                    bounds.mins[a] = std::min(bounds.mins[a], p[a]);
                    bounds.maxs[a] = std::max(bounds.maxs[a], p[a]);
                }
            sides[i].winding = std::move(w);
        }
        // Fewer than four sides with windings, or extent under 0.1 in an axis, means the brush is
        // flat or empty.
        if (withWinding < 4) throw CompileFailure{"brush bounds no volume", mb.line};
        for (int a = 0; a < 3; ++a) {
            if (bounds.mins[a] < -kWorldLimit || bounds.maxs[a] > kWorldLimit)
                throw CompileFailure{"brush is open or reaches beyond the world limit of 65536 units", mb.line};
            if (bounds.maxs[a] - bounds.mins[a] < 0.1) throw CompileFailure{"brush bounds no volume", mb.line};
        }
        // Snap bounds that are within rounding of whole units.
        for (int a = 0; a < 3; ++a)
            for (double* v : {&bounds.mins[a], &bounds.maxs[a]})
                if (std::fabs(*v - std::round(*v)) < 0.01) *v = std::round(*v);
        return bounds;
    }

    // Axial sides first in the order -x, +x, -y, +y, -z, +z, bevels where the brush has none, then
    // the others; the first side's shader gives the brush its shader and contents.
    void orderSides(std::vector<BuiltSide>& sides, const Bounds& bounds, BuiltBrush& out) {
        // sides is non-empty here, because brushSides fails with fewer than four sides.
        const int firstShader = sides[0].shader;
        std::vector<bool> used(sides.size(), false);
        for (int a = 0; a < 3; ++a) {
            for (int dir = -1; dir <= 1; dir += 2) {
                Vec3 n;
                n[a] = dir;
                // The axial plane touching the bounds on that side. With mins.x = -16, the -x
                // plane has normal (-1,0,0) and dist 16.
                int plane = planes_.find(Plane{n, dir > 0 ? bounds.maxs[a] : -bounds.mins[a]});
                size_t found = sides.size();
                for (size_t i = 0; i < sides.size(); ++i)
                    if (!used[i] && sides[i].plane == plane) found = i;
                if (found < sides.size()) {
                    used[found] = true;
                    out.sides.push_back(sides[found]);
                } else {
                    // A bevel has no winding or source, so it is stored as a brush side but never
                    // becomes a face.
                    BuiltSide bevel;
                    bevel.plane = plane;
                    bevel.shader = firstShader;
                    bevel.bevel = true;
                    out.sides.push_back(bevel);
                }
            }
        }
        for (size_t i = 0; i < sides.size(); ++i)
            if (!used[i]) out.sides.push_back(std::move(sides[i]));
        out.shader = firstShader;
        // The brush's contents come only from the first side's shader.
        out.contents = shaders_[firstShader].contents;
    }

    // True when another solid brush of the model holds the whole winding, the winding lying at most
    // on its sides that face the other way (a face flush against a neighbour's face).
    bool hidden(const Winding& w, const Plane& plane, int self, int first, int count) const {
        Bounds wb{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
        for (const Vec3& p : w)
            for (int a = 0; a < 3; ++a) {
                wb.mins[a] = std::min(wb.mins[a], p[a]);
                wb.maxs[a] = std::max(wb.maxs[a], p[a]);
            }
        const double eps = 0.01;
        for (int j = first; j < first + count; ++j) {
            const BuiltBrush& o = brushes_[j];
            if (j == self || !(o.contents & CONTENTS_SOLID)) continue;
            bool inside = true;
            for (int a = 0; a < 3 && inside; ++a)
                inside = wb.mins[a] >= o.bounds.mins[a] - eps && wb.maxs[a] <= o.bounds.maxs[a] + eps;
            for (size_t k = 0; k < o.sides.size() && inside; ++k) {
                const Plane& op = planes_[o.sides[k].plane];
                double lo = 1e30, hi = -1e30;
                for (const Vec3& p : w) {
                    double d = op.distanceTo(p);
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                // Any point in front of a side puts the winding outside that brush. If the whole
                // winding lies on a side, it stays hidden only when that side faces the opposite
                // way. For example, two cubes touching at x = 0: the left cube's +x face lies on
                // the right cube's -x side, the dot product is -1, so the face is hidden.
                if (hi > eps) inside = false;
                else if (lo >= -eps && MAPC_Dot(op.normal, plane.normal) > -0.999) inside = false;
            }
            if (inside) return true;
        }
        return false;
    }

    void emitFaces(int brushIndex, int first, int count, std::vector<LitFace>& lit) {
        const BuiltBrush& b = brushes_[brushIndex];
        // Non-solid brushes, such as clip or trigger, emit no faces.
        if (!(b.contents & CONTENTS_SOLID)) return;
        for (const BuiltSide& s : b.sides) {
            if (s.bevel || s.winding.empty() || !s.source) continue;
            const BspShader& shader = shaders_[s.shader];
            if (shader.flags & SURF_NODRAW) continue;
            const Plane& plane = planes_[s.plane];
            if (hidden(s.winding, plane, brushIndex, first, count)) continue;
            int width = 64, height = 64;
            if (options_.textureSize) {
                int w = 0, h = 0;
                // Without a callback, or when it fails or gives a non-positive size, 64 by 64 is
                // used for texture coordinates.
                if (options_.textureSize(shader.name, w, h) && w > 0 && h > 0) width = w, height = h;
            }
            double vecs[2][4];
            textureVecs(plane.normal, *s.source, vecs);

            BspFace face{};
            face.texture = s.shader;
            face.effect = -1;
            face.type = FACE_POLYGON;
            face.lm_index = LIGHTMAP_NONE;
            face.vertex = static_cast<int>(data_.vertices.size());
            face.n_vertexes = static_cast<int>(s.winding.size());
            face.meshvert = static_cast<int>(data_.meshverts.size());
            // A convex polygon with n points gives n - 2 triangles, 3 indices each.
            face.n_meshverts = 3 * (face.n_vertexes - 2);
            for (int a = 0; a < 3; ++a) face.normal[a] = static_cast<float>(plane.normal[a]);
            Bounds fb{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
            for (const Vec3& p : s.winding) {
                BspVertex v{};
                std::fill(std::begin(v.color), std::end(v.color), 255);
                for (int a = 0; a < 3; ++a) {
                    v.position[a] = static_cast<float>(p[a]);
                    v.normal[a] = face.normal[a];
                    fb.mins[a] = std::min(fb.mins[a], p[a]);
                    fb.maxs[a] = std::max(fb.maxs[a], p[a]);
                }
                for (int i = 0; i < 2; ++i) {
                    // Texture coordinate is the point's projection on the axis plus the shift,
                    // divided by the texture's size in that direction.
                    double st = (MAPC_Dot(p, Vec3(vecs[i][0], vecs[i][1], vecs[i][2])) + vecs[i][3]) / (i ? height : width);
                    // Non-finite results become 0 and huge ones are clamped before the narrowing
                    // to float.
                    v.texcoord[0][i] = static_cast<float>(std::isfinite(st) ? std::clamp(st, -1e9, 1e9) : 0.0);
                }
                data_.vertices.push_back(v);
            }
            for (int i = 1; i + 1 < face.n_vertexes; ++i) {
                // Fan triangulation with indices relative to face.vertex: a quad gives 0,1,2 and
                // 0,2,3.
                data_.meshverts.push_back(0);
                data_.meshverts.push_back(i);
                data_.meshverts.push_back(i + 1);
            }
            int faceIndex = static_cast<int>(data_.faces.size());
            data_.faces.push_back(face);
            faceBounds_.push_back(fb);
            // Sky and no-lightmap faces keep LIGHTMAP_NONE; only the rest are passed to lighting.
            if (!(shader.flags & (SURF_SKY | SURF_NOLIGHTMAP))) lit.push_back({faceIndex, s.winding, plane});
        }
    }

    void writeBrushes() {
        for (const BuiltBrush& b : brushes_) {
            BspBrush out;
            out.brushside = static_cast<int>(data_.brushSides.size());
            out.n_brushsides = static_cast<int>(b.sides.size());
            out.texture = b.shader;
            // Bevels are written too, in the order set by orderSides.
            for (const BuiltSide& s : b.sides) data_.brushSides.push_back({s.plane, s.shader});
            data_.brushes.push_back(out);
        }
    }

    static std::string entityString(const std::vector<const MapEntity*>& kept, const std::vector<int>& modelOf) {
        std::string s;
        for (size_t i = 0; i < kept.size(); ++i) {
            s += "{\n";
            bool modelWritten = false;
            // Only brush models after the world get a "*N" model key; the world (0) and entities
            // without brushes (-1) get none.
            std::string model = modelOf[i] > 0 ? "*" + std::to_string(modelOf[i]) : std::string();
            for (const auto& kv : kept[i]->keys) {
                // The first existing model key is replaced in place, later ones are dropped, and
                // if none exists the key is added at the end.
                if (!model.empty() && kv.first == "model") {
                    if (modelWritten) continue;
                    s += "\"model\" \"" + model + "\"\n";
                    modelWritten = true;
                    continue;
                }
                s += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
            }
            if (!model.empty() && !modelWritten) s += "\"model\" \"" + model + "\"\n";
            s += "}\n";
        }
        return s;
    }

    // Held by reference, so options and result must outlive the Compiler; MAPC_Compile keeps both
    // alive for the whole run.
    const CompileOptions& options_;
    CompileResult& result_;
    PlaneTable planes_;
    BspData data_;
    std::vector<BspShader> shaders_;
    // Maps full shader name to its index in shaders_.
    std::map<std::string, int> shaderIndex_;
    std::vector<BuiltBrush> brushes_;
    // Bounds of each emitted face, indexed like data_.faces.
    std::vector<Bounds> faceBounds_;
    std::vector<PointLight> lights_;
};

}  // namespace

CompileResult MAPC_Compile(const std::string& mapText, const CompileOptions& options) {
    CompileResult result;
    // Clears any partial BSP and puts the line prefix only on errors with a positive line, then
    // returns a copy of result.
    auto fail = [&](const std::string& message, int line) {
        result.ok = false;
        result.bsp.clear();
        result.errorLine = line;
        result.error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
        return result;
    };
    std::vector<MapEntity> entities;
    MapParseError perr;
    if (!MAPC_ParseMap(mapText, entities, perr, result.warnings)) return fail(perr.message, perr.line);
    if (entities.empty()) return fail("the map holds no entities (a worldspawn is needed)", 0);
    const std::string* cls = entities[0].value("classname");
    if (!cls || *cls != "worldspawn") return fail("the first entity must be the worldspawn", entities[0].line);
    try {
        // Warnings collected before a failure stay in the returned result.
        Compiler(options, result).run(entities);
    } catch (const CompileFailure& f) {
        return fail(f.message, f.line);
    }
    return result;
}

bool MAPC_CompileFile(const std::string& inPath, const std::string& outPath, const CompileOptions& options,
                      std::string& log) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        log += inPath + ": error: cannot open the file\n";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    CompileResult r = MAPC_Compile(text.str(), options);
    for (const std::string& w : r.warnings) log += inPath + ": warning: " + w + "\n";
    if (!r.ok) {
        log += inPath + ": error: " + r.error + "\n";
        return false;
    }
    // Writes to a .part file and renames it, so a failed write removes the temporary file and
    // never hands outPath a partly written image.
    std::string tmp = outPath + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(r.bsp.data()), static_cast<std::streamsize>(r.bsp.size()));
        if (!out.good()) {
            out.close();
            std::remove(tmp.c_str());
            log += outPath + ": error: cannot write the file\n";
            return false;
        }
    }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::remove(tmp.c_str());
        log += outPath + ": error: cannot write the file\n";
        return false;
    }
    return true;
}

}  // namespace mapc
