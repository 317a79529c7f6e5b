// Wavefront OBJ models through tinyobjloader, parsed from memory.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <tiny_obj_loader.h>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/math/Vector3f.h"
#include "vok/video/Mesh.h"

namespace vok::video {

namespace {

// Models are small; anything larger is not one of ours.
constexpr std::size_t kMaxObjBytes = std::size_t(64) << 20;

// A material library beside the model; no absolute names and no way out of the model's folder.
bool safeRelativeName(const std::string& name) {
    // A name is refused if it is empty or starts with a separator. Otherwise it is split on both
    // slash kinds, and any component that is exactly ".." refuses it. So "sub/../x.mtl" fails,
    // while "a..b.mtl" passes.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // The comparison is zero only when the whole component equals "..". For "a/../b" the
        // components are "a", "..", "b", and the second one returns false.
        if (name.compare(start, end - start, "..") == 0) return false;
        // Once end reaches name.size(), start becomes size + 1 and the loop stops. A trailing
        // separator still yields one last empty component.
        start = end + 1;
    }
    return true;
}

// Reads "mtllib" files from the folder of the model through Localfile; a missing library only
// costs the material names (tinyobjloader then puts the faces under no material).
class LocalMaterialReader : public tinyobj::MaterialReader {
public:
    // The folder is empty or ends in a separator (see folderOf), so plain concatenation at the
    // open call forms the path.
    explicit LocalMaterialReader(std::string folder) : folder_(std::move(folder)) {}

    // Returns false for a refused name, a missing file or a file over the size cap. Once the text
    // is read it hands it to LoadMtl, which appends to materials and matMap. The result of LoadMtl
    // is not checked.
    bool operator()(const std::string& matId, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* matMap, std::string* warn, std::string* err) override {
        if (!safeRelativeName(matId)) return false;
        base::Localfile file;
        if (!file.open(folder_ + matId, "rb")) {
            if (warn) *warn += "material library " + matId + " not found\n";
            return false;
        }
        std::string text;
        // Material libraries share the 64 MiB cap of models.
        if (!base::readStream(file, kMaxObjBytes, text)) return false;
        std::istringstream in(text);
        tinyobj::LoadMtl(matMap, materials, &in, warn, err);
        return true;
    }

private:
    std::string folder_;
};

// Only a Localfile has a name to take a folder from. Other streams, or names without a separator,
// give an empty folder, so libraries are opened by their bare name. Example: "models/box.obj"
// gives "models/".
std::string folderOf(base::Streamable& file) {
    auto* local = dynamic_cast<base::Localfile*>(&file);
    if (!local) return std::string();
    const std::string& name = local->name().STLstring();
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// One face corner as tinyobjloader's index triple, where -1 marks a missing texcoord or normal.
// Equal triples in the same submesh share one vertex.
struct CornerKey {
    int v, vt, vn;
    bool operator==(const CornerKey& o) const { return v == o.v && vt == o.vt && vn == o.vn; }
};

struct CornerHash {
    // Combines the three index hashes by multiplying with 1000003 and xoring.
    std::size_t operator()(const CornerKey& k) const {
        std::size_t h = std::hash<int>()(k.v);
        h = h * 1000003u ^ std::hash<int>()(k.vt);
        return h * 1000003u ^ std::hash<int>()(k.vn);
    }
};

// NaN and infinities become 0, so bad input cannot spread non-finite values into the mesh.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Builds one sub-mesh per material from tinyobjloader's shapes.
class Builder {
public:
    // There is at least one submesh even when there are no materials. corners_ and accum_ are
    // sized from subs_, which is valid only because subs_ is declared before them.
    Builder(const tinyobj::attrib_t& attrib, std::size_t materialCount, float scale, bool flip)
        : attrib_(attrib), scale_(scale), flip_(flip), subs_(materialCount ? materialCount : 1),
          corners_(subs_.size()), accum_(subs_.size()) {}

    // False when an index lies outside the model's data.
    bool addFace(const tinyobj::index_t* corner, int materialId) {
        // Integer division drops a trailing partial entry, so an index pointing at it is rejected
        // below.
        const std::size_t nv = attrib_.vertices.size() / 3;
        const std::size_t nt = attrib_.texcoords.size() / 2;
        const std::size_t nn = attrib_.normals.size() / 3;
        for (int i = 0; i < 3; ++i) {
            const tinyobj::index_t& c = corner[i];
            // A position index is required. Texcoord and normal indices may be -1 for absent, but
            // nothing lower.
            if (c.vertex_index < 0 || std::size_t(c.vertex_index) >= nv) return false;
            if (c.texcoord_index < -1 || (c.texcoord_index >= 0 && std::size_t(c.texcoord_index) >= nt)) return false;
            if (c.normal_index < -1 || (c.normal_index >= 0 && std::size_t(c.normal_index) >= nn)) return false;
        }
        // A material id of -1, or one out of range, falls into submesh 0, together with material
        // 0's faces.
        const std::size_t sub =
            materialId >= 0 && std::size_t(materialId) < subs_.size() ? std::size_t(materialId) : 0;

        math::Vector3f p[3];
        for (int i = 0; i < 3; ++i) p[i] = position(corner[i].vertex_index);
        // This is left unnormalised: its length is twice the triangle's area, so summing it at 285
        // weights large faces more. Its direction follows the corner order by the right-hand rule.
        const math::Vector3f faceNormal = (p[1] - p[0]).cross(p[2] - p[0]);

        for (int i = 0; i < 3; ++i) {
            const tinyobj::index_t& c = corner[i];
            CornerKey key{c.vertex_index, c.texcoord_index, c.normal_index};
            // If the key was seen, emplace returns its vertex index. If not, the index is the
            // current vertex count, and both a vertex and a zero accumulator are appended, so
            // accum_ stays index-aligned with vertices.
            auto [it, fresh] = corners_[sub].emplace(key, std::uint32_t(subs_[sub].vertices.size()));
            if (fresh) {
                subs_[sub].vertices.push_back(makeVertex(c, p[i]));
                accum_[sub].emplace_back();
            }
            // A key carries its normal index, so every use of a vertex either has a normal or has
            // none. Only the ones without a normal collect face normals.
            if (c.normal_index < 0) accum_[sub][it->second] += faceNormal;
            subs_[sub].indices.push_back(it->second);
        }
        return true;
    }

    // Normalises each accumulated sum into its vertex normal. A zero sum is skipped, and that also
    // covers corners whose faces were all degenerate, which keep the zero normal from Vertex{}.
    std::vector<Submesh> finish() {
        for (std::size_t s = 0; s < subs_.size(); ++s) {
            for (std::size_t i = 0; i < subs_[s].vertices.size(); ++i) {
                math::Vector3f n = accum_[s][i];
                if (n.lengthSquared() == 0.0f) continue;  // had a normal of its own
                n.normalize();
                std::memcpy(subs_[s].vertices[i].normal, n.data(), sizeof(float) * 3);
            }
        }
        // subs_ is moved out, so the Builder holds no geometry afterwards.
        return std::move(subs_);
    }

private:
    // The scale is applied before the finiteness check, so a product that overflows to infinity
    // becomes 0.
    math::Vector3f position(int v) const {
        const float* a = &attrib_.vertices[std::size_t(v) * 3];
        return {finiteOr0(a[0] * scale_), finiteOr0(a[1] * scale_), finiteOr0(a[2] * scale_)};
    }

    Vertex makeVertex(const tinyobj::index_t& c, const math::Vector3f& p) const {
        Vertex out{};
        out.position[0] = p.x;
        out.position[1] = p.y;
        out.position[2] = p.z;
        if (c.normal_index >= 0) {
            const float* n = &attrib_.normals[std::size_t(c.normal_index) * 3];
            math::Vector3f normal(finiteOr0(n[0]), finiteOr0(n[1]), finiteOr0(n[2]));
            normal.normalize();
            std::memcpy(out.normal, normal.data(), sizeof(float) * 3);
        }
        if (c.texcoord_index >= 0) {
            const float* t = &attrib_.texcoords[std::size_t(c.texcoord_index) * 2];
            out.texcoord[0] = finiteOr0(t[0]);
            // With flip_, t becomes 1 - t, so 0.25 becomes 0.75.
            out.texcoord[1] = flip_ ? 1.0f - finiteOr0(t[1]) : finiteOr0(t[1]);
        }
        for (unsigned char& b : out.color) b = 255;
        return out;
    }

    // This is a reference, so the Builder must not outlive the attrib_t in loadOBJ.
    const tinyobj::attrib_t& attrib_;
    float scale_;
    bool flip_;
    std::vector<Submesh> subs_;
    // There is one map per submesh, so a corner used under two materials becomes two vertices.
    std::vector<std::unordered_map<CornerKey, std::uint32_t, CornerHash>> corners_;
    std::vector<std::vector<math::Vector3f>> accum_;  // face normals of corners without one
};

}  // namespace

// The mesh is cleared first, so every failure below leaves it empty. It is filled only at the end,
// once at least one face was built.
bool loadOBJ(base::Streamable& file, Mesh& mesh, float scale, bool flipTexcoords) {
    mesh.clear();
    if (!file.streamIsOk()) {
        base::log("loadOBJ", base::LOG_WARNING) << "the file could not be opened\n";
        return false;
    }
    std::string text;
    if (!base::readStream(file, kMaxObjBytes, text)) {
        base::log("loadOBJ", base::LOG_WARNING) << "the file is larger than " << (unsigned long)kMaxObjBytes
                                                << " bytes\n";
        return false;
    }
    if (text.empty()) {
        base::log("loadOBJ", base::LOG_WARNING) << "the file is empty\n";
        return false;
    }
    // A non-finite scale falls back to 1.
    if (!std::isfinite(scale)) scale = 1.0f;

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::istringstream in(text);
    LocalMaterialReader materialReader(folderOf(file));
    // Triangulation is requested, so polygons arrive as triangles. The last argument turns off
    // tinyobjloader's default vertex colours. Warnings are collected but not logged.
    bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &materialReader, true, false);
    if (!ok) {
        base::log("loadOBJ", base::LOG_WARNING) << "not a model: " << err << "\n";
        return false;
    }

    // With no materials, the Builder still makes one submesh.
    Builder builder(attrib, materials.size(), scale, flipTexcoords);
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& m = shape.mesh;
        std::size_t offset = 0;
        for (std::size_t f = 0; f < m.num_face_vertices.size(); ++f) {
            const std::size_t count = m.num_face_vertices[f];
            // If the face counts claim more indices than exist, the shape's remaining faces are
            // dropped instead of read past the end.
            if (offset + count > m.indices.size()) break;
            // Faces of any other size are skipped, but the offset still moves past their indices.
            if (count == 3) {
                // material_ids may be shorter than the face list; a missing entry counts as no
                // material.
                const int material = f < m.material_ids.size() ? m.material_ids[f] : -1;
                // One out-of-range index fails the whole model.
                if (!builder.addFace(&m.indices[offset], material)) {
                    base::log("loadOBJ", base::LOG_WARNING) << "a face refers to data the model does not have\n";
                    return false;
                }
            }
            offset += count;
        }
    }
    std::vector<Submesh> subs = builder.finish();
    // Submesh i takes material i's name. With no materials, the single submesh keeps its default
    // name.
    for (std::size_t i = 0; i < subs.size() && i < materials.size(); ++i) subs[i].material = materials[i].name;

    bool anyFace = false;
    for (const Submesh& s : subs) anyFace = anyFace || !s.indices.empty();
    // Fails when every triangle was skipped, for example a file of lines or polygons only.
    if (!anyFace) {
        base::log("loadOBJ", base::LOG_WARNING) << "the model has no faces\n";
        return false;
    }
    mesh.editSubmeshes() = std::move(subs);
    return true;
}

}  // namespace vok::video
