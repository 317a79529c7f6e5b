/*
 * Turns a Quake III BSP world into GPU buffers, and each frame rebuilds the index lists of the
 * faces that can be seen. The constructor runs a fixed chain of steps: lightmap textures, then
 * batches of faces that share material and lightmap, then vertex and index data per face, then a
 * face order sorted by batch, then the buffers, then a preorder of BSP nodes. Each frame,
 * findVisibleLeaves uses the potentially visible set and the frustum to collect leaves, and
 * listFaces turns them into unique faces. buildTriangles or buildLines then call markFaces to
 * stamp those faces, concatenate their indices batch by batch and upload them. The map registers
 * itself in the shared RenderLink, and release undoes that and frees its device objects.
 */
#include "RenderMap.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <limits>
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
    // Example: (200,100,50) doubles to (400,200,100); the top value 400 passes 255, so each
    // channel is scaled by 255/400, giving (255,127,63).
    int c[3] = {in[0] * 2, in[1] * 2, in[2] * 2};
    const int top = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (top > 255) c[i] = c[i] * 255 / top;
        out[i] = static_cast<unsigned char>(c[i]);
    }
}

// Ordering compares group first, then texture, lightmap, culling and blend, so a std::map of keys
// yields batches grouped by group and, within a group, by texture and lightmap.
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

// Sky, nodraw and fog shaders, whether marked by BSP flags or by the script, return the default
// Material with drawn false. Only drawn shaders ask the cache for a texture, recording the use in
// uses so that release can return it.
Material materialOf(const BSPShader& shader, RenderTextureCache& textures, const Q3Shaderlist& shaders,
                    RenderTextureCache::Holder& uses) {
    Material m;
    const Q3ShaderInfo* info = shaders.find(shader.name);
    if ((shader.surfaceFlags & (SURF_SKY | SURF_NODRAW)) || (shader.contents & CONTENTS_FOG)) return m;
    if (info && (info->sky || info->nodraw)) return m;
    const RenderTexture& tex = textures.forShader(shader.name, shaders, uses);
    m.drawn = true;
    m.texture = tex.id;
    m.twoSided = info && info->twoSided;
    // Translucent shaders skip the lightmap and draw in the translucent group.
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

// Faces without a lightmap that are not effects are lit by their vertex colours.
bool vertexLit(const RenderBatch& b) { return b.lightmap == 0 && b.group != GROUP_TRANSLUCENT; }

}  // namespace

// The vertices and triangles of the drawn faces while the map is built.
struct RenderMap::Geometry {
    std::vector<Vertex> vertices;
    // Patch faces whose control grid tessellation refused; reported once after all faces are
    // built.
    int badPatches = 0;
};

RenderMap::RenderMap(const Q3BSP& map, std::shared_ptr<RenderLink> link, RenderTextureCache& textures,
                     const Q3Shaderlist& shaders)
    : link_(std::move(link)) {
    // Registers with the link so that the link can reach this map; release removes the entry
    // again.
    link_->maps.push_back(this);
    faces_.assign(static_cast<std::size_t>(map.numFaces()), RenderFace());
    // Per-face marks compared against frame_ (stamp_) and walk_ (seen_), which avoids clearing
    // them for every frame or walk.
    stamp_.assign(faces_.size(), 0);
    seen_.assign(faces_.size(), 0);

    // The order matters: batches index lightmaps_, faces need their batches, sorting needs each
    // face's batch, buffers need the built indices.
    buildLightmaps(map);
    std::vector<int> faceKeys;
    assignBatches(map, textures, shaders, faceKeys);
    Geometry geometry;
    buildFaces(map, faceKeys, geometry);
    sortFaces();
    createBuffers(geometry);
    orderTree(map);
}

void RenderMap::buildLightmaps(const Q3BSP& map) {
    vok::video::Videodevice& device = *link_->device;
    lightmaps_.reserve(static_cast<std::size_t>(map.numLightmaps()));
    // One 128x128 RGBA staging buffer is reused for every lightmap; each texel is overbrightened
    // and given full alpha.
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
}

// Only the world (model 0) is drawn. faceKeys gets each face's batch (-1: not drawn); the
// batches come in drawing order: opaque, alpha-tested, translucent, each by texture and
// lightmap.
void RenderMap::assignBatches(const Q3BSP& map, RenderTextureCache& textures, const Q3Shaderlist& shaders,
                              std::vector<int>& faceKeys) {
    const BSPModel& world = map.BSPModels()[0];
    assert(world.face >= 0 && world.n_faces >= 0 && world.face + world.n_faces <= map.numFaces());
    std::vector<Material> materials(static_cast<std::size_t>(map.numSurfaces()));
    // Materials are resolved once per surface index, however many faces share it.
    std::vector<char> resolved(materials.size(), 0);
    std::vector<BatchKey> keyOf(faces_.size());
    std::map<BatchKey, int> keys;
    faceKeys.assign(faces_.size(), -1);
    for (int f = world.face; f < world.face + world.n_faces; ++f) {
        const BSPFace& face = map.faces()[f];
        if (face.type != FACE_POLYGON && face.type != FACE_MESH && face.type != FACE_PATCH) continue;
        assert(face.texture >= 0 && face.texture < map.numSurfaces());
        if (!resolved[face.texture]) {
            materials[face.texture] = materialOf(map.surfaces()[face.texture], textures, shaders, textureUses_);
            resolved[face.texture] = 1;
        }
        const Material& m = materials[face.texture];
        if (!m.drawn) continue;
        assert(face.lm_index >= LIGHTMAP_SPECIAL_MIN && face.lm_index < static_cast<int>(lightmaps_.size()));
        // Fullbright faces and faces with a negative (special) lightmap index get lightmap 0,
        // which makes a non-translucent batch vertex lit.
        const TextureId lm = !m.fullbright && face.lm_index >= 0 ? lightmaps_[face.lm_index] : 0;
        keyOf[f] = BatchKey{m.group, m.texture, lm, m.twoSided, m.blendSrc, m.blendDst};
        // The map collects unique keys; their batch numbers are assigned afterwards in key order,
        // so batch index follows drawing order.
        keys.emplace(keyOf[f], 0);
        // Marks the face as drawn; the real batch number replaces the 0 below.
        faceKeys[f] = 0;
    }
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
    for (std::size_t f = 0; f < faceKeys.size(); ++f)
        if (faceKeys[f] >= 0) faceKeys[f] = keys[keyOf[f]];
}

void RenderMap::buildFaces(const Q3BSP& map, const std::vector<int>& faceKeys, Geometry& geometry) {
    // The drawn patches are tessellated together, so that neighbours agree along shared edges.
    std::vector<PatchGrid> grids;
    // Maps each drawn patch face to its grid, so its segment counts can be found after
    // patchSegments has seen all grids.
    std::vector<int> gridOf(faces_.size(), -1);
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        const BSPFace& face = map.faces()[f];
        if (faceKeys[f] < 0 || face.type != FACE_PATCH) continue;
        gridOf[f] = static_cast<int>(grids.size());
        const RenderBatch& batch = batches_[faceKeys[f]];
        grids.push_back(PatchGrid{map.BSPVertices() + face.vertex, face.size[0], face.size[1], batch.lightmap != 0,
                                  vertexLit(batch)});
    }
    const std::vector<PatchSegments> segments = patchSegments(grids);
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        if (faceKeys[f] < 0) continue;
        const BSPFace& face = map.faces()[f];
        RenderFace& rf = faces_[f];
        rf.batch = faceKeys[f];
        rf.first = static_cast<unsigned>(indices_.size());
        const std::size_t firstVertex = geometry.vertices.size();
        if (face.type == FACE_PATCH) {
            if (!appendPatch(map, face, segments[gridOf[f]], geometry)) {
                ++geometry.badPatches;
                // A patch that fails to tessellate is left out of drawing; its vertex colours and
                // bounds are not computed.
                rf.batch = -1;
                continue;
            }
        } else {
            appendTriangles(map, face, geometry);
        }
        // Lightmapped and fullbright faces ignore the vertex light; the others get it brightened
        // like the lightmaps.
        const RenderBatch& batch = batches_[rf.batch];
        const bool lit = vertexLit(batch);
        for (std::size_t v = firstVertex; v < geometry.vertices.size(); ++v) {
            unsigned char* c = geometry.vertices[v].color;
            // overbright reads all channels before writing, so passing the same array as input and
            // output works.
            if (lit) overbright(c, c);
            else c[0] = c[1] = c[2] = 255;
        }
        rf.count = static_cast<unsigned>(indices_.size()) - rf.first;
        // A face that produced no triangles is not drawn.
        if (rf.count == 0) rf.batch = -1;
        for (int i = 0; i < 3; ++i) {
            // Bounds start inverted so that the first vertex sets them.
            rf.mins[i] = std::numeric_limits<float>::max();
            rf.maxs[i] = std::numeric_limits<float>::lowest();
        }
        for (std::size_t v = firstVertex; v < geometry.vertices.size(); ++v)
            for (int i = 0; i < 3; ++i) {
                rf.mins[i] = std::min(rf.mins[i], geometry.vertices[v].position[i]);
                rf.maxs[i] = std::max(rf.maxs[i], geometry.vertices[v].position[i]);
            }
        // Only plain polygons get a plane, which listFaces uses for back-face culling.
        if (face.type == FACE_POLYGON) findPlane(geometry, rf);
    }
    if (geometry.badPatches)
        vok::base::log("DOT3Renderer", vok::base::LOG_WARNING)
            << map.path() << ": " << geometry.badPatches << " patch faces with unusable control grids are not drawn\n";
}

// The plane of a polygon's triangles, when they all lie in it (within a hundredth of a unit)
// and face the same way; degenerate triangles are allowed.
void RenderMap::findPlane(const Geometry& geometry, RenderFace& face) const {
    using vok::math::Vector3f;
    auto at = [&](unsigned k) {
        const float* p = geometry.vertices[indices_[k]].position;
        return Vector3f(p[0], p[1], p[2]);
    };
    Vector3f sum;
    // The summed cross products weigh each triangle by its area; degenerate triangles add nothing.
    for (unsigned k = face.first; k + 3 <= face.first + face.count; k += 3) {
        const Vector3f a = at(k);
        sum += (at(k + 1) - a).cross(at(k + 2) - a);
    }
    const float length = sum.length();
    // A zero, NaN or infinite total leaves the face without a plane.
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    const Vector3f n = sum * (1.0f / length);
    const float d = n.dot(at(face.first));
    for (unsigned k = face.first; k + 3 <= face.first + face.count; k += 3) {
        const Vector3f a = at(k), b = at(k + 1), c = at(k + 2);
        // A degenerate triangle gives 0 here and passes; only a triangle facing against the normal
        // rejects the plane.
        if ((b - a).cross(c - a).dot(n) < 0.0f) return;
        for (const Vector3f& p : {a, b, c})
            if (!(std::fabs(n.dot(p) - d) <= 0.01f)) return;
    }
    face.flat = true;
    face.normal = n;
    face.d = d;
}

bool RenderMap::appendPatch(const Q3BSP& map, const BSPFace& face, const PatchSegments& segments,
                            Geometry& geometry) {
    assert(face.vertex >= 0 && static_cast<std::int64_t>(face.size[0]) * face.size[1] <= face.n_vertexes &&
           face.vertex + face.n_vertexes <= map.numBSPVertices());
    return tessellatePatch(map.BSPVertices() + face.vertex, face.size[0], face.size[1], segments.alongRows,
                           segments.alongColumns, geometry.vertices, indices_);
}

// The vertices that the face's triangles use, copied so that each face owns its colours.
void RenderMap::appendTriangles(const Q3BSP& map, const BSPFace& face, Geometry& geometry) {
    assert(face.meshvert >= 0 && face.n_meshverts >= 0 && face.meshvert + face.n_meshverts <= map.numMeshverts());
    // A face without mesh vertices adds neither vertices nor indices.
    if (face.n_meshverts == 0) return;
    const int* mv = map.meshverts() + face.meshvert;
    // The contiguous range from the smallest to the largest offset is copied. Example: face.vertex
    // 10 and meshverts {2,0,3} copy vertices 10..13, and the indices become firstVertex plus 2, 0
    // and 3.
    const auto [lo, hi] = std::minmax_element(mv, mv + face.n_meshverts);
    const int first = face.vertex + *lo, last = face.vertex + *hi;
    assert(first >= 0 && last < map.numBSPVertices());
    const std::size_t firstVertex = geometry.vertices.size();
    for (int v = first; v <= last; ++v) {
        const BSPVertex& src = map.BSPVertices()[v];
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
        geometry.vertices.push_back(out);
    }
    for (int k = 0; k < face.n_meshverts; ++k)
        indices_.push_back(static_cast<std::uint32_t>(firstVertex + (face.vertex + mv[k] - first)));
}

void RenderMap::sortFaces() {
    for (std::size_t f = 0; f < faces_.size(); ++f)
        if (faces_[f].batch >= 0) order_.push_back(static_cast<int>(f));
    // The stable sort groups faces by batch and keeps index order within each batch, so each
    // batch's faces are contiguous in order_.
    std::stable_sort(order_.begin(), order_.end(),
                     [this](int a, int b) { return faces_[a].batch < faces_[b].batch; });
    // Sized here and refilled by each markFaces.
    batchRank_.assign(batches_.size(), INT_MAX);
}

void RenderMap::createBuffers(const Geometry& geometry) {
    // With no geometry the buffers stay 0, and upload and release skip them.
    if (geometry.vertices.empty() || indices_.empty()) return;
    vok::video::Videodevice& device = *link_->device;
    vertexBuffer_ = device.createVertexBuffer(geometry.vertices.data(), geometry.vertices.size(), false);
    // Lines need twice as many indices as triangles (each 3-index triangle becomes 6 line
    // indices), so the zero block covers both buffers; the real contents are uploaded per frame.
    std::vector<std::uint32_t> zeros(indices_.size() * 2, 0);
    triangleBuffer_ = device.createIndexBuffer(zeros.data(), indices_.size(), true);
    lineBuffer_ = device.createIndexBuffer(zeros.data(), zeros.size(), true);
    frameIndices_.reserve(indices_.size());
}

void RenderMap::orderTree(const Q3BSP& map) {
    // Iterative preorder from root node 0: each node is listed before its children, and negative
    // children (leaves) are not pushed.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        assert(n >= 0 && n < map.numNodes());
        nodesPreorder_.push_back(n);
        for (int child : map.nodes()[n].children)
            if (child >= 0) stack.push_back(child);
    }
    nodeSeesFaces_.assign(static_cast<std::size_t>(map.numNodes()), 0);
}

RenderMap::~RenderMap() { release(); }

void RenderMap::release() {
    // After the first call link_ is null, so release runs once even when the destructor calls it
    // again.
    if (!link_) return;
    // Without a device the GPU objects are not destroyed, but the texture uses and the
    // registration are still released.
    if (vok::video::Videodevice* device = link_->device) {
        for (TextureId t : lightmaps_)
            if (t) device->destroyTexture(t);
        for (BufferId b : {vertexBuffer_, triangleBuffer_, lineBuffer_})
            if (b) device->destroyBuffer(b);
    }
    if (link_->textures) link_->textures->release(textureUses_);
    auto& maps = link_->maps;
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
    link_.reset();
    lightmaps_.clear();
    vertexBuffer_ = triangleBuffer_ = lineBuffer_ = 0;
}

// Children before parents: a node sees faces when one of its children does.
void RenderMap::markClusterNodes(const Q3BSP& map, int cluster) {
    // nodeSeesFaces_ holds the result for markedCluster_ only, so it is rebuilt only when the
    // cluster changes.
    if (cluster == markedCluster_) return;
    markedCluster_ = cluster;
    const BSPVisData& vis = map.visData();
    auto sees = [&](int child) -> bool {
        if (child >= 0) return nodeSeesFaces_[child] != 0;
        // Negative references are leaves: -1 is leaf 0, -5 is leaf 4.
        const BSPLeaf& leaf = map.leaves()[-(child + 1)];
        return leaf.n_leaffaces > 0 && RenderClusterVisible(vis, cluster, leaf.cluster);
    };
    // Walking the preorder backwards visits every child node before its parent, so its flag is
    // already set when the parent reads it.
    for (auto it = nodesPreorder_.rbegin(); it != nodesPreorder_.rend(); ++it) {
        const BSPNode& node = map.nodes()[*it];
        nodeSeesFaces_[*it] = sees(node.children[0]) || sees(node.children[1]);
    }
}

void RenderMap::findVisibleLeaves(const Q3BSP& map, int cluster, const vok::math::Vector3f& eye,
                                  const RenderFrustum& frustum, bool cull, bool backFaces) {
    markClusterNodes(map, cluster);
    view_.leaves.clear();
    const BSPVisData& vis = map.visData();
    auto boxInFrustum = [&frustum](const int (&mins)[3], const int (&maxs)[3]) {
        const float lo[3] = {float(mins[0]), float(mins[1]), float(mins[2])};
        const float hi[3] = {float(maxs[0]), float(maxs[1]), float(maxs[2])};
        return frustum.intersectsBox(lo, hi);
    };
    // Child references; node boxes are tested only when culling, leaf boxes always.
    std::vector<int>& stack = walkStack_;
    // The walk starts at child reference 0, the root node.
    stack.assign(1, 0);
    while (!stack.empty()) {
        const int child = stack.back();
        stack.pop_back();
        if (child < 0) {
            const int l = -(child + 1);
            const BSPLeaf& leaf = map.leaves()[l];
            if (leaf.n_leaffaces <= 0 || !RenderClusterVisible(vis, cluster, leaf.cluster)) continue;
            if (cull && !boxInFrustum(leaf.mins, leaf.maxs)) continue;
            view_.leaves.push_back(l);
            continue;
        }
        // Subtrees that hold no face visible from this cluster are skipped without testing their
        // boxes.
        if (!nodeSeesFaces_[child]) continue;
        const BSPNode& node = map.nodes()[child];
        if (cull && !boxInFrustum(node.mins, node.maxs)) continue;
        const BSPPlane& plane = map.planes()[node.plane];
        // An eye lying on the plane counts as in front.
        const bool front = plane.normal.dot(eye) - plane.d >= 0.0f;
        // The far side is pushed first so that the near side comes off the stack first.
        stack.push_back(node.children[front ? 1 : 0]);
        stack.push_back(node.children[front ? 0 : 1]);
    }
    // The leaves are in near-to-far order from the eye, which listFaces keeps for its faces.
    listFaces(map, eye, frustum, cull, backFaces);
}

// A face is listed at the first leaf that holds it; its bounds decide whether it meets the
// frustum (a leaf box often reaches far beyond the faces that it holds).
void RenderMap::listFaces(const Q3BSP& map, const vok::math::Vector3f& eye, const RenderFrustum& frustum, bool cull,
                          bool backFaces) {
    view_.faces.clear();
    view_.inFrustum.clear();
    // When the counter wraps to 0, seen_ is cleared so that no stale mark equals the new walk
    // number.
    if (++walk_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        walk_ = 1;
    }
    for (int l : view_.leaves) {
        const BSPLeaf& leaf = map.leaves()[l];
        assert(leaf.leafface >= 0 && leaf.n_leaffaces >= 0 && leaf.leafface + leaf.n_leaffaces <= map.numLeaffaces());
        const int* lf = map.leaffaces() + leaf.leafface;
        for (int k = 0; k < leaf.n_leaffaces; ++k) {
            const int f = lf[k];
            assert(f >= 0 && f < static_cast<int>(faces_.size()));
            const RenderFace& rf = faces_[f];
            // A face held by several leaves is listed only once, at the first of them.
            if (rf.batch < 0 || seen_[f] == walk_) continue;
            seen_[f] = walk_;
            // Only flat faces can be back-face culled: the eye behind the plane drops the face
            // unless its batch is two-sided.
            if (backFaces && rf.flat && rf.normal.dot(eye) < rf.d && !batches_[rf.batch].twoSided) continue;
            // The frustum test runs even when not culling, because markFaces ranks batches by it.
            const bool inside = frustum.intersectsBox(rf.mins, rf.maxs);
            if (cull && !inside) continue;
            view_.faces.push_back(f);
            view_.inFrustum.push_back(inside);
        }
    }
}

// Returns false when the same kind (0 and 2 for triangles, 1 and 3 for lines; 2 and 3 with
// translucent faces) is requested for the same view as the last build, so the caller can reuse
// frameIndices_.
bool RenderMap::markFaces(int kind) {
    if (kind == builtKind_ && view_ == builtView_) return false;
    builtKind_ = kind;
    builtView_ = view_;
    // A new frame number makes every earlier stamp stale at once.
    ++frame_;
    marked_ = 0;
    std::fill(batchRank_.begin(), batchRank_.end(), INT_MAX);
    int rank = 0;
    for (std::size_t i = 0; i < view_.faces.size(); ++i) {
        const int f = view_.faces[i];
        const int batch = faces_[f].batch;
        // Batches are ranked by their first in-frustum face in view order. Example: faces of
        // batches 5, 2, 5, 7 give ranks 5→0, 2→1, 7→2, and unseen batches keep INT_MAX.
        if (view_.inFrustum[i] && batchRank_[batch] == INT_MAX) batchRank_[batch] = rank++;
        stamp_[f] = frame_;
    }
    marked_ = static_cast<unsigned>(view_.faces.size());
    opaqueOrder_.clear();
    for (std::size_t b = 0; b < batches_.size(); ++b)
        if (batches_[b].group == GROUP_OPAQUE) opaqueOrder_.push_back(static_cast<int>(b));
    // Opaque batches are ordered by rank; the stable sort keeps index order among equal ranks,
    // including all INT_MAX ones.
    std::stable_sort(opaqueOrder_.begin(), opaqueOrder_.end(),
                     [this](int a, int b) { return batchRank_[a] < batchRank_[b]; });
    return true;
}

void RenderMap::upload(BufferId buffer) {
    // An empty list uploads nothing, so the buffer keeps its earlier contents; the caller goes by
    // the returned count.
    if (frameIndices_.empty() || !buffer || !link_ || !link_->device) return;
    link_->device->updateBuffer(buffer, 0, frameIndices_.data(), frameIndices_.size() * sizeof(std::uint32_t));
    ++uploads_;
}

unsigned RenderMap::buildTriangles(bool translucent) {
    // Triangles and lines share frameIndices_, so switching between them or between translucent
    // modes forces a rebuild.
    if (!markFaces(translucent ? 2 : 0)) return static_cast<unsigned>(frameIndices_.size());
    frameIndices_.clear();
    // Every batch range is reset so that a batch without visible faces this frame has count 0.
    for (RenderBatch& b : batches_) b.first = b.count = 0;
    int current = -1;
    for (int f : order_) {
        if (stamp_[f] != frame_) continue;
        const RenderFace& rf = faces_[f];
        RenderBatch& b = batches_[rf.batch];
        if (!translucent && b.group == GROUP_TRANSLUCENT) continue;
        // Because order_ keeps each batch's faces together, a batch's start is set once and its
        // count grows with each face.
        if (rf.batch != current) {
            current = rf.batch;
            b.first = static_cast<unsigned>(frameIndices_.size());
        }
        frameIndices_.insert(frameIndices_.end(), indices_.begin() + rf.first, indices_.begin() + rf.first + rf.count);
        b.count += rf.count;
    }
    upload(triangleBuffer_);
    return static_cast<unsigned>(frameIndices_.size());
}

unsigned RenderMap::buildLines(bool translucent) {
    if (!markFaces(translucent ? 3 : 1)) return static_cast<unsigned>(frameIndices_.size());
    frameIndices_.clear();
    for (int f : order_) {
        if (stamp_[f] != frame_) continue;
        const RenderFace& rf = faces_[f];
        if (!translucent && batches_[rf.batch].group == GROUP_TRANSLUCENT) continue;
        // Each triangle a, b, c yields the edges a-b, b-c and c-a; an edge shared by two triangles
        // is emitted twice.
        for (unsigned k = rf.first; k + 3 <= rf.first + rf.count; k += 3) {
            const std::uint32_t a = indices_[k], b = indices_[k + 1], c = indices_[k + 2];
            const std::uint32_t edges[6] = {a, b, b, c, c, a};
            frameIndices_.insert(frameIndices_.end(), edges, edges + 6);
        }
    }
    upload(lineBuffer_);
    return static_cast<unsigned>(frameIndices_.size());
}

}  // namespace vok::scene
