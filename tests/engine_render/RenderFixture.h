// Small Quake III maps built in memory for the renderer tests, described in world space, and
// a search path with the images and the shader script they use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vok/math/Vector3f.h"

namespace rendertest {

using vok::math::Vector3f;

struct ControlPoint {
    Vector3f position, normal;
    float st[2] = {0, 0}, lm[2] = {0, 0};
};

class BspBuilder {
public:
    int shader(const std::string& name, int surfaceFlags = 0, int contents = 1);
    int plane(const Vector3f& normal, float d);
    // Children: >= 0 nodes, < 0 leaves as -(leaf + 1).
    int node(int plane, int front, int back, const Vector3f& mins, const Vector3f& maxs);
    int leaf(int cluster, const Vector3f& mins, const Vector3f& maxs);
    // A square facing -x (or +x) at x = centre.x, of half size h; goes into the leaf's face list.
    int quad(int leaf, int shader, int lightmap, const Vector3f& centre, float h, bool facingPlusX = false);
    int patch(int leaf, int shader, int lightmap, int width, int height, const std::vector<ControlPoint>& points);
    void lightmaps(int count) { lightmaps_ = count; }
    // rows[i][j]: cluster j visible from cluster i.
    void visibility(const std::vector<std::vector<bool>>& rows) { vis_ = rows; }
    // Faces from this one on belong to model 1 (a brush model), not to the world.
    void startBrushModel() { brushModelFirstFace_ = static_cast<int>(faces_.size()); }
    void addLeafFace(int leaf, int face) { leaves_[leaf].faces.push_back(face); }

    std::vector<unsigned char> build() const;

private:
    struct Leaf {
        int cluster;
        Vector3f mins, maxs;
        std::vector<int> faces;
    };
    struct Node {
        int plane, front, back;
        Vector3f mins, maxs;
    };
    struct Face {
        int shader, lightmap, type, firstVertex, numVertices, firstMeshvert, numMeshverts, size[2];
        Vector3f normal;
    };
    struct Shader {
        std::string name;
        int flags, contents;
    };
    struct Plane {
        Vector3f normal;
        float d;
    };

    std::vector<Shader> shaders_;
    std::vector<Plane> planes_;
    std::vector<Node> nodes_;
    std::vector<Leaf> leaves_;
    std::vector<Face> faces_;
    std::vector<ControlPoint> vertices_;
    std::vector<int> meshverts_;
    std::vector<std::vector<bool>> vis_;
    int lightmaps_ = 0;
    int brushModelFirstFace_ = -1;
};

// A folder mounted on the PhysicsFS search path (initialising it once) with a 2x2 TGA image
// per name and one shader script. Names are without extension.
void mountSearchPath(const std::vector<std::string>& images, const std::string& script);

}  // namespace rendertest
