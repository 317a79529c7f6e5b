#include "RenderMap.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "BezierPatch.h"
#include "vok/base/Log.h"

namespace vok::scene {

using vok::video::BufferId;
using vok::video::TextureDesc;
using vok::video::TextureId;
using vok::video::Vertex;

namespace {

// Quake III's overbright lighting: light values doubled, and a colour that would pass white
// scaled back as a whole so that it keeps its hue.
void overbright(const unsigned char in[3], unsigned char out[3]) {
    int c[3] = {in[0] * 2, in[1] * 2, in[2] * 2};
    const int top = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (top > 255) c[i] = c[i] * 255 / top;
        out[i] = static_cast<unsigned char>(c[i]);
    }
}

struct BatchKey {
    int group;
    TextureId texture, lightmap;
    bool twoSided;
    int blendSrc, blendDst;
    bool operator<(const BatchKey& o) const {
        return std::tie(group, texture, lightmap, twoSided, blendSrc, blendDst) <
               std::tie(o.group, o.texture, o.lightmap, o.twoSided, o.blendSrc, o.blendDst);
    }
};

// How a shader is drawn, or not at all.
struct Material {
    bool drawn = false;
    int group = GROUP_OPAQUE;
    TextureId texture = 0;
    bool twoSided = false;
    bool fullbright = false;  // no lightmap: effects and glass draw their texture as it is
    int blendSrc = vok::video::BLEND_ONE, blendDst = vok::video::BLEND_ZERO;
};

Material materialOf(const BSPShader& shader, RenderTextureCache& textures, const Q3Shaderlist& shaders) {
    Material m;
    const Q3ShaderInfo* info = shaders.find(shader.name);
    if ((shader.surfaceFlags & (SURF_SKY | SURF_NODRAW)) || (shader.contents & CONTENTS_FOG)) return m;
    if (info && (info->sky || info->nodraw)) return m;
    const RenderTexture& tex = textures.forShader(shader.name, shaders);
    m.drawn = true;
    m.texture = tex.id;
    m.twoSided = info && info->twoSided;
    if (info && info->translucent) {
        m.group = GROUP_TRANSLUCENT;
        m.fullbright = true;
        // The script's blend function is not known here: images with alpha blend by it,
        // others add their light.
        if (tex.hasAlpha) {
            m.blendSrc = vok::video::BLEND_SRCALPHA;
            m.blendDst = vok::video::BLEND_INVSRCALPHA;
        } else {
            m.blendSrc = m.blendDst = vok::video::BLEND_ONE;
        }
    } else if (info && info->alphaTested) {
        m.group = GROUP_ALPHA;
        m.blendSrc = vok::video::BLEND_SRCALPHA;
        m.blendDst = vok::video::BLEND_INVSRCALPHA;
    }
    return m;
}

}  // namespace

RenderMap::RenderMap(const Q3BSP& map, std::shared_ptr<RenderLink> link, RenderTextureCache& textures,
                     const Q3Shaderlist& shaders)
    : link_(std::move(link)) {
    vok::video::Videodevice& device = *link_->device;
    link_->maps.push_back(this);

    // Lightmap pages.
    lightmaps_.reserve(static_cast<std::size_t>(map.numLightmaps()));
    std::vector<unsigned char> rgba(128 * 128 * 4);
    for (int i = 0; i < map.numLightmaps(); ++i) {
        const BSPLightmap& lm = map.lightmaps()[i];
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                unsigned char* p = &rgba[(static_cast<std::size_t>(y) * 128 + x) * 4];
                overbright(lm.map[y][x], p);
                p[3] = 255;
            }
        TextureDesc desc;
        desc.width = desc.height = 128;
        desc.mipmaps = false;
        desc.repeat = false;
        lightmaps_.push_back(device.createTexture(desc, rgba.data()));
    }

    const int numFaces = map.numFaces();
    faces_.assign(static_cast<std::size_t>(numFaces), RenderFace());
    stamp_.assign(static_cast<std::size_t>(numFaces), 0);

    // Only the world (model 0) is drawn.
    const BSPModel& world = map.BSPModels()[0];
    const int firstFace = std::clamp(world.face, 0, numFaces);
    const int endFace = std::clamp(world.face + std::max(world.n_faces, 0), firstFace, numFaces);

    std::vector<Material> materials(static_cast<std::size_t>(map.numSurfaces()));
    std::vector<char> resolved(materials.size(), 0);
    std::vector<BatchKey> faceKeys(static_cast<std::size_t>(numFaces));
    std::map<BatchKey, int> keys;
    for (int f = firstFace; f < endFace; ++f) {
        const BSPFace& face = map.faces()[f];
        if (face.type != FACE_POLYGON && face.type != FACE_MESH && face.type != FACE_PATCH) continue;
        if (face.texture < 0 || face.texture >= map.numSurfaces()) continue;
        if (!resolved[face.texture]) {
            materials[face.texture] = materialOf(map.surfaces()[face.texture], textures, shaders);
            resolved[face.texture] = 1;
        }
        const Material& m = materials[face.texture];
        if (!m.drawn) continue;
        TextureId lm = 0;
        if (!m.fullbright && face.lm_index >= 0 && face.lm_index < static_cast<int>(lightmaps_.size()))
            lm = lightmaps_[face.lm_index];
        faceKeys[f] = BatchKey{m.group, m.texture, lm, m.twoSided, m.blendSrc, m.blendDst};
        keys.emplace(faceKeys[f], 0);
        faces_[f].batch = 0;  // drawn; the number comes below
    }
    // Batches in drawing order: opaque, alpha-tested, translucent, each by texture and lightmap.
    for (auto& k : keys) {
        k.second = static_cast<int>(batches_.size());
        RenderBatch b;
        b.texture = k.first.texture;
        b.lightmap = k.first.lightmap;
        b.group = k.first.group;
        b.twoSided = k.first.twoSided;
        b.blendSrc = k.first.blendSrc;
        b.blendDst = k.first.blendDst;
        batches_.push_back(b);
    }

    std::vector<Vertex> vertices;
    const BSPVertex* bspVertices = map.BSPVertices();
    const int numVertices = map.numBSPVertices();
    int badPatches = 0;
    for (int f = firstFace; f < endFace; ++f) {
        RenderFace& rf = faces_[f];
        if (rf.batch < 0) continue;
        const BSPFace& face = map.faces()[f];
        rf.batch = keys[faceKeys[f]];
        const RenderBatch& batch = batches_[rf.batch];
        const std::size_t firstVertex = vertices.size();
        rf.first = static_cast<unsigned>(indices_.size());

        if (face.type == FACE_PATCH) {
            const std::int64_t n = static_cast<std::int64_t>(face.size[0]) * face.size[1];
            if (n > face.n_vertexes || face.vertex < 0 || face.vertex + n > numVertices ||
                !tessellatePatch(bspVertices + face.vertex, face.size[0], face.size[1], kPatchSegments,
                                 vertices, indices_)) {
                ++badPatches;
                rf.batch = -1;
                continue;
            }
        } else {
            // The vertices that the face's triangles use, copied so that each face owns its
            // colours.
            int lo = numVertices, hi = -1;
            if (face.meshvert < 0 || face.n_meshverts < 0 || face.meshvert > map.numMeshverts() - face.n_meshverts) {
                rf.batch = -1;
                continue;
            }
            const int* mv = map.meshverts() + face.meshvert;
            for (int k = 0; k < face.n_meshverts; ++k) {
                const int v = face.vertex + mv[k];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            if (hi < lo || lo < 0 || hi >= numVertices) {
                rf.batch = -1;
                continue;
            }
            for (int v = lo; v <= hi; ++v) {
                const BSPVertex& src = bspVertices[v];
                Vertex out;
                for (int i = 0; i < 3; ++i) {
                    out.position[i] = src.position[i];
                    out.normal[i] = src.normal[i];
                }
                out.texcoord[0] = src.texcoord[0][0];
                out.texcoord[1] = src.texcoord[0][1];
                out.lmcoord[0] = src.texcoord[1][0];
                out.lmcoord[1] = src.texcoord[1][1];
                for (int i = 0; i < 4; ++i) out.color[i] = src.color[i];
                vertices.push_back(out);
            }
            for (int k = 0; k < face.n_meshverts; ++k)
                indices_.push_back(static_cast<std::uint32_t>(firstVertex + (face.vertex + mv[k] - lo)));
        }
        // Lightmapped and fullbright faces ignore the vertex light; the others get it brightened
        // like the lightmaps.
        const bool vertexLit = batch.lightmap == 0 && batch.group != GROUP_TRANSLUCENT;
        for (std::size_t v = firstVertex; v < vertices.size(); ++v) {
            unsigned char* c = vertices[v].color;
            if (vertexLit) overbright(c, c);
            else c[0] = c[1] = c[2] = 255;
        }
        rf.count = static_cast<unsigned>(indices_.size()) - rf.first;
        if (rf.count == 0) rf.batch = -1;
    }
    if (badPatches)
        vok::base::log("DOT3Renderer", vok::base::LOG_WARNING)
            << map.path() << ": " << badPatches << " patch faces with unusable control grids are not drawn\n";

    for (int f = firstFace; f < endFace; ++f)
        if (faces_[f].batch >= 0) order_.push_back(f);
    std::stable_sort(order_.begin(), order_.end(),
                     [this](int a, int b) { return faces_[a].batch < faces_[b].batch; });

    if (!vertices.empty() && !indices_.empty()) {
        vertexBuffer_ = device.createVertexBuffer(vertices.data(), vertices.size(), false);
        std::vector<std::uint32_t> zeros(indices_.size() * 2, 0);
        triangleBuffer_ = device.createIndexBuffer(zeros.data(), indices_.size(), true);
        lineBuffer_ = device.createIndexBuffer(zeros.data(), zeros.size(), true);
    }
    frameIndices_.reserve(indices_.size() * 2);
}

RenderMap::~RenderMap() { release(); }

void RenderMap::release() {
    if (!link_) return;
    if (vok::video::Videodevice* device = link_->device) {
        for (TextureId t : lightmaps_)
            if (t) device->destroyTexture(t);
        for (BufferId b : {vertexBuffer_, triangleBuffer_, lineBuffer_})
            if (b) device->destroyBuffer(b);
    }
    auto& maps = link_->maps;
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
    link_.reset();
    lightmaps_.clear();
    vertexBuffer_ = triangleBuffer_ = lineBuffer_ = 0;
}

void RenderMap::markLeaf(const Q3BSP& map, int leaf) {
    if (leaf < 0 || leaf >= map.numLeaves()) return;
    const BSPLeaf& l = map.leaves()[leaf];
    const int numLeaffaces = map.numLeaffaces();
    if (l.leafface < 0 || l.n_leaffaces < 0 || l.leafface > numLeaffaces - l.n_leaffaces) return;
    const int* lf = map.leaffaces() + l.leafface;
    for (int k = 0; k < l.n_leaffaces; ++k) {
        const int f = lf[k];
        if (f < 0 || f >= static_cast<int>(faces_.size()) || faces_[f].batch < 0 || stamp_[f] == frame_) continue;
        stamp_[f] = frame_;
        ++marked_;
    }
}

unsigned RenderMap::buildTriangles(bool translucent) {
    frameIndices_.clear();
    for (RenderBatch& b : batches_) b.first = b.count = 0;
    int current = -1;
    for (int f : order_) {
        if (stamp_[f] != frame_) continue;
        const RenderFace& rf = faces_[f];
        RenderBatch& b = batches_[rf.batch];
        if (!translucent && b.group == GROUP_TRANSLUCENT) continue;
        if (rf.batch != current) {
            current = rf.batch;
            b.first = static_cast<unsigned>(frameIndices_.size());
        }
        frameIndices_.insert(frameIndices_.end(), indices_.begin() + rf.first, indices_.begin() + rf.first + rf.count);
        b.count += rf.count;
    }
    if (!frameIndices_.empty() && triangleBuffer_ && link_ && link_->device)
        link_->device->updateBuffer(triangleBuffer_, 0, frameIndices_.data(),
                                    frameIndices_.size() * sizeof(std::uint32_t));
    return static_cast<unsigned>(frameIndices_.size());
}

unsigned RenderMap::buildLines(bool translucent) {
    frameIndices_.clear();
    for (int f : order_) {
        if (stamp_[f] != frame_) continue;
        const RenderFace& rf = faces_[f];
        if (!translucent && batches_[rf.batch].group == GROUP_TRANSLUCENT) continue;
        for (unsigned k = rf.first; k + 3 <= rf.first + rf.count; k += 3) {
            const std::uint32_t a = indices_[k], b = indices_[k + 1], c = indices_[k + 2];
            const std::uint32_t edges[6] = {a, b, b, c, c, a};
            frameIndices_.insert(frameIndices_.end(), edges, edges + 6);
        }
    }
    if (!frameIndices_.empty() && lineBuffer_ && link_ && link_->device)
        link_->device->updateBuffer(lineBuffer_, 0, frameIndices_.data(),
                                    frameIndices_.size() * sizeof(std::uint32_t));
    return static_cast<unsigned>(frameIndices_.size());
}

}  // namespace vok::scene
