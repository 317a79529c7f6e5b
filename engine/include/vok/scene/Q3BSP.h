// A Quake III map (IBSP version 46), loaded and checked, with its lumps in world space.
//
// World space has y up: a map point (x, y, z) becomes (-x, z, -y) times the load scale.
// Positions, normals, planes, model bounds (float) and node/leaf bounds (int) are converted;
// every bound has min <= max per axis after conversion. Texture coordinates, colours and
// indices are as in the file. A map that fails any check of its structure is not valid
// (isValid() false, one "Q3BSP: ERROR: ..." log line) and holds no lumps.
//
// A valid map guarantees: at least one model, node and leaf; every index in range (node
// planes and children, leaf face/brush ranges, leaffaces, leafbrushes, model ranges, brush
// sides, brushside planes, every shader index, face vertex/meshvert ranges, every
// meshvert + face vertex, lightmap and effect indices, leaf clusters against the visdata
// when there is any);
// the node tree reached from node 0 is a tree (no node reached twice) no deeper than
// maxTreeDepth; polygon and mesh faces have whole triangles of meshverts; patch faces have
// size[0] * size[1] <= n_vertexes; all floats are finite (a non-finite plane, position or
// bound rejects the map; a non-finite texture coordinate or vertex normal is set to 0 with
// a warning, as a few shipped maps carry one).
//
// Cost: a load reads the whole file into memory once (at most maxFileSize), converts every
// record into the map's own arrays (about the file's size again) and checks each index once;
// the file image is freed when the constructor returns. Accessors copy nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vok/base/Float4.h"
#include "vok/base/RefCounted.h"
#include "vok/base/String.h"
#include "vok/math/Plane.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Q3Format.h"

namespace vok::scene {

class Renderer;
class Light;
class Node;

// Shader lump record ("surfaces"). name is always zero-terminated.
struct BSPShader {
    char name[64];
    int surfaceFlags;
    int contents;
};

// Planes: normal . p == d, in world space.
using BSPPlane = vok::math::Plane;

struct BSPNode {
    int plane;
    int children[2];  // >= 0: node; < 0: leaf -(c + 1)
    int mins[3];
    int maxs[3];
};

struct BSPLeaf {
    int cluster;  // -1: outside the map
    int area;
    int mins[3];
    int maxs[3];
    int leafface, n_leaffaces;
    int leafbrush, n_leafbrushes;
};

struct BSPModel {
    vok::math::Vector3f mins, maxs;
    int face, n_faces;
    int brush, n_brushes;
};

struct BSPBrush {
    int brushside, n_brushsides;
    int texture;  // shader index
};

struct BSPBrushSide {
    int plane;
    int texture;  // shader index
};

// The position comes first: the physics hands vertex records to the kit with this stride.
struct BSPVertex {
    vok::math::Vector3f position;
    float texcoord[2][2];  // [0] surface, [1] lightmap
    vok::math::Vector3f normal;
    unsigned char color[4];
};

// Fog volume. name is always zero-terminated; brush is a brush index or -1.
struct BSPEffect {
    char name[64];
    int brush;
    int unknown;
};

struct BSPFace {
    int texture;  // shader index
    int effect;   // effect index or -1 (billboards outside the effect lump read as -1)
    int type;     // FACE_*
    int vertex, n_vertexes;
    int meshvert, n_meshverts;
    int lm_index;  // lightmap index, or LIGHTMAP_* below 0
    int lm_start[2];
    int lm_size[2];
    vok::math::Vector3f lm_origin;   // world space, scaled
    vok::math::Vector3f lm_vecs[2];  // world-space directions (not scaled)
    vok::math::Vector3f normal;
    int size[2];  // patch control-point grid
};

using BSPLightmap = q3::RawLightmap;
using BSPLightvol = q3::RawLightvol;

// Cluster visibility: bit (j & 7) of vecs[i * sz_vecs + j / 8] tells whether cluster j is
// visible from cluster i; sz_vecs * 8 >= n_vecs. Empty (n_vecs 0) when the map has no
// visibility data: then leaf clusters are not checked and everything counts as visible.
struct BSPVisData {
    int n_vecs = 0;
    int sz_vecs = 0;
    std::vector<unsigned char> vecs;
};

// What a renderer keeps for one map (its buffers and batches); the map deletes it with itself.
class MapRenderData {
public:
    virtual ~MapRenderData() = default;
};

// What the game's box trace derives from one map (compact copies of its records); built on
// first use and deleted with the map.
class MapTraceData {
public:
    virtual ~MapTraceData() = default;
};

// Told how far a load has got (0 to 1).
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    virtual void loadProgress(float fraction) = 0;
};

class Q3BSP : public vok::base::ManagedMemObj {
public:
    static constexpr int maxTreeDepth = 1024;
    static constexpr std::uint64_t maxFileSize = 512ull * 1024 * 1024;

    // Reads path through vok::base::Localfile (working directory, then the PhysicsFS search
    // path). progress may be null; scale multiplies positions.
    Q3BSP(const vok::base::String& path, Renderer* renderer, LoadProgress* progress, float scale);
    // Loads from a file image in memory; name is used in log messages.
    Q3BSP(const void* data, std::size_t size, const vok::base::String& name, Renderer* renderer,
          LoadProgress* progress, float scale);
    virtual ~Q3BSP();
    Q3BSP(const Q3BSP&) = delete;
    Q3BSP& operator=(const Q3BSP&) = delete;

    bool isValid() const { return valid_; }
    // The reason the map is not valid (empty when valid).
    const vok::base::String& error() const { return error_; }
    const vok::base::String& path() const { return path_; }
    Renderer* renderer() const { return renderer_; }

    // The lumps, in file order.
    const vok::base::String& entities() const { return entities_; }
    const BSPShader* surfaces() const { return shaders_.data(); }
    int numSurfaces() const { return count(shaders_); }
    const BSPPlane* planes() const { return planes_.data(); }
    int numPlanes() const { return count(planes_); }
    const BSPNode* nodes() const { return nodes_.data(); }
    int numNodes() const { return count(nodes_); }
    const BSPLeaf* leaves() const { return leaves_.data(); }
    int numLeaves() const { return count(leaves_); }
    const int* leaffaces() const { return leaffaces_.data(); }
    int numLeaffaces() const { return count(leaffaces_); }
    const int* leafbrushes() const { return leafbrushes_.data(); }
    int numLeafbrushes() const { return count(leafbrushes_); }
    const BSPModel* BSPModels() const { return models_.data(); }
    int numBSPModels() const { return count(models_); }
    const BSPBrush* brushes() const { return brushes_.data(); }
    int numBrushes() const { return count(brushes_); }
    const BSPBrushSide* brushsides() const { return brushsides_.data(); }
    int numBrushsides() const { return count(brushsides_); }
    const BSPVertex* BSPVertices() const { return vertices_.data(); }
    int numBSPVertices() const { return count(vertices_); }
    const int* meshverts() const { return meshverts_.data(); }
    int numMeshverts() const { return count(meshverts_); }
    const BSPEffect* effects() const { return effects_.data(); }
    int numEffects() const { return count(effects_); }
    const BSPFace* faces() const { return faces_.data(); }
    int numFaces() const { return count(faces_); }
    const BSPLightmap* lightmaps() const { return lightmaps_.data(); }
    int numLightmaps() const { return count(lightmaps_); }
    const BSPLightvol* lightvols() const { return lightvols_.data(); }
    int numLightvols() const { return count(lightvols_); }
    const BSPVisData& visData() const { return visdata_; }

    // Scene bookkeeping for the renderer: lights and renderables of entities take part in
    // drawing the map until removed. The map does not own them.
    void addLight(Light* light);
    void removeLight(Light* light);
    const std::vector<Light*>& lights() const { return lights_; }
    // Drawn with the map at the node's own pose in map space, whatever groups it hangs under.
    void addRenderable(Node* node);
    void removeRenderable(Node* node);
    const std::vector<Node*>& renderables() const { return renderables_; }
    void ambientColor(const vok::base::Float4& color) { ambient_ = color; }
    const vok::base::Float4& ambientColor() const { return ambient_; }
    void useFrustumCulling(bool on) { frustumCulling_ = on; }
    bool usesFrustumCulling() const { return frustumCulling_; }
    // Marks the light set as processed; lightGeometryDirty() is true after any light was
    // added or removed since the last call.
    void updateLightGeometry();
    bool lightGeometryDirty() const { return lightsDirty_; }
    // The renderer's data for this map, replaced (the old one deleted) by the setter.
    void renderData(std::unique_ptr<MapRenderData> data) { renderData_ = std::move(data); }
    MapRenderData* renderData() const { return renderData_.get(); }
    // The trace's data for this map: a cache of the lumps, so it may be set on a const map.
    void traceData(std::unique_ptr<MapTraceData> data) const { traceData_ = std::move(data); }
    MapTraceData* traceData() const { return traceData_.get(); }

private:
    template <class T>
    static int count(const std::vector<T>& v) { return static_cast<int>(v.size()); }

    struct Lumps;  // the file's lumps, found and sized by readHeader

    void load(const unsigned char* data, std::size_t size, LoadProgress* progress);
    bool readHeader(const unsigned char* data, std::size_t size, Lumps& lumps);
    void convertLumps(const Lumps& lumps);
    bool loadVisData(const Lumps& lumps);
    // Structure checks, in this order; each fails the map with its reason.
    bool checkCounts();
    bool checkPlanes();
    bool checkNodes();
    bool checkLeaves();
    bool checkLeafLists();
    bool checkModels();
    bool checkBrushes();
    bool checkVertices();
    bool checkEffects();
    bool checkFaces();
    bool checkTree();
    bool fail(const std::string& reason);
    void clearLumps();

    vok::base::String path_;
    vok::base::String error_;
    Renderer* renderer_ = nullptr;
    float scale_ = 1.0f;
    bool valid_ = false;

    vok::base::String entities_;
    std::vector<BSPShader> shaders_;
    std::vector<BSPPlane> planes_;
    std::vector<BSPNode> nodes_;
    std::vector<BSPLeaf> leaves_;
    std::vector<int> leaffaces_;
    std::vector<int> leafbrushes_;
    std::vector<BSPModel> models_;
    std::vector<BSPBrush> brushes_;
    std::vector<BSPBrushSide> brushsides_;
    std::vector<BSPVertex> vertices_;
    std::vector<int> meshverts_;
    std::vector<BSPEffect> effects_;
    std::vector<BSPFace> faces_;
    std::vector<BSPLightmap> lightmaps_;
    std::vector<BSPLightvol> lightvols_;
    BSPVisData visdata_;

    std::vector<Light*> lights_;
    std::vector<Node*> renderables_;
    vok::base::Float4 ambient_;
    bool frustumCulling_ = true;
    bool lightsDirty_ = false;
    std::unique_ptr<MapRenderData> renderData_;
    mutable std::unique_ptr<MapTraceData> traceData_;
};

}  // namespace vok::scene
