// Triangle meshes in memory: sub-meshes (one per material index) of vertices and indices, the
// OBJ loader and the generated cube and sky box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vok/base/Streamable.h"
#include "vok/base/String.h"
#include "vok/video/Videodevice.h"

namespace vok::video {

// Triangles of one material; every index is below vertices.size().
struct Submesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    base::String material;  // the material's name in the source file, if it had one
};

class Mesh {
public:
    explicit Mesh(const base::String& name = base::String());
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const base::String& name() const { return name_; }

    const std::vector<Submesh>& submeshes() const { return submeshes_; }
    // Write access to the geometry; counts as a change (see revision).
    std::vector<Submesh>& editSubmeshes();
    // Removes all geometry and resets the drawing flags.
    void clear();
    bool empty() const;
    std::size_t vertexCount() const;
    std::size_t triangleCount() const;

    // A background mesh (the sky) is drawn without lighting, depth test or depth writes.
    bool isBackground() const { return background_; }
    void background(bool on);

    // Grows with every change of the geometry or the flags, so that copies on a device know
    // when to upload again.
    unsigned revision() const { return revision_; }

    // Copies geometry and flags from another mesh. staticGeometry says the geometry will not
    // change often (a hint for device buffers).
    virtual void transferFrom(const Mesh& source, bool staticGeometry);
    bool isStatic() const { return static_; }

protected:
    void touch() { ++revision_; }

private:
    base::String name_;
    std::vector<Submesh> submeshes_;
    bool background_ = false;
    bool static_ = true;
    unsigned revision_ = 0;
};

// A mesh that lives only in memory, filled by the loaders and handed to a renderable mesh.
class Memmesh : public Mesh {
public:
    explicit Memmesh(const base::String& name = base::String()) : Mesh(name) {}
};

// Reads a Wavefront OBJ model from the rest of the stream into mesh (replacing what it held).
// Faces are triangulated and grouped by material into sub-meshes: sub-mesh i holds material i
// of the model's .mtl file (found beside a model opened as a Localfile; faces without a known
// material go to sub-mesh 0). Positions are multiplied by scale. flipTexcoords turns the OBJ's
// bottom-up v into the top-down rows of loaded textures (t = 1 - v). Vertices without a normal
// get the normal of their faces. A stream that is not ok, empty or not a model, or a model with
// indices outside its data, leaves the mesh empty and gives false; the reason goes to the log.
bool loadOBJ(base::Streamable& file, Mesh& mesh, float scale, bool flipTexcoords);

// A box of width (x), height (y) and depth (z) centred at the origin: four vertices per face
// with the face's normal and texture coordinates 0..1 over each face. inward turns the faces
// (and normals) inwards; separateFaces gives one sub-mesh per face in the order
// -y, +y, -z, +z, +x, -x instead of a single sub-mesh.
void calculateCube(Mesh& mesh, float width, float height, float depth, bool inward, bool separateFaces);

// A sky box of that size around the origin: six inward faces as six sub-meshes in the order of
// the sky textures 0 "_dn", 1 "_up", 2 "_bk", 3 "_ft", 4 "_lf", 5 "_rt", textured so that
// Quake III sky images meet without seams; the mesh is marked as background.
void calculateSkybox(Mesh& mesh, float width, float height, float depth);

// Vertices carry no tangents, so there is nothing to compute: the call leaves the mesh as it
// is. Kept for callers that prepare meshes for bump mapping.
void calculateTangentspace(Mesh& mesh, int reserved);

}  // namespace vok::video
