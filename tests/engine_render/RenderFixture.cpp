/*
 * Builds small Quake 3 BSP files in memory for render tests, and puts test images and a shader
 * script on the PhysicsFS search path. BspBuilder's adder methods store records in world
 * coordinates and return each one's index. Later calls refer to earlier records by those indices,
 * and quad and patch file their face under a leaf given by index. build then converts everything
 * to map axes, lays the lumps out after the header on 4-byte boundaries and fills the header's
 * offset table to match.
 */
#include "RenderFixture.h"

#include <physfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "vok/scene/Q3Format.h"

namespace rendertest {

namespace {

// World (x, y, z) -> map (-x, -z, y), the inverse of the loader's conversion.
void toMap(const Vector3f& w, float out[3]) {
    out[0] = -w.x;
    out[1] = -w.z;
    out[2] = w.y;
}

// Negating an axis swaps which end is smaller, so the min and max are taken per axis after
// conversion; the casts to integer truncate toward zero. For example, world x in [-8, 16] becomes
// map values 8 and -16, giving min -16 and max 8.
void boundsToMap(const Vector3f& mins, const Vector3f& maxs, std::int32_t outMins[3], std::int32_t outMaxs[3]) {
    float a[3], b[3];
    toMap(mins, a);
    toMap(maxs, b);
    for (int i = 0; i < 3; ++i) {
        outMins[i] = static_cast<std::int32_t>(std::min(a[i], b[i]));
        outMaxs[i] = static_cast<std::int32_t>(std::max(a[i], b[i]));
    }
}

// Copies the object's bytes as they lie in memory, in host byte order, with no conversion.
template <class T>
void append(std::vector<unsigned char>& out, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

}  // namespace

// The returned index is what faces and brushes use to refer to this shader.
int BspBuilder::shader(const std::string& name, int surfaceFlags, int contents) {
    shaders_.push_back({name, surfaceFlags, contents});
    return static_cast<int>(shaders_.size()) - 1;
}

int BspBuilder::plane(const Vector3f& normal, float d) {
    planes_.push_back({normal, d});
    return static_cast<int>(planes_.size()) - 1;
}

int BspBuilder::node(int plane, int front, int back, const Vector3f& mins, const Vector3f& maxs) {
    nodes_.push_back({plane, front, back, mins, maxs});
    return static_cast<int>(nodes_.size()) - 1;
}

// The leaf starts with no faces; quad and patch append face indices to it.
int BspBuilder::leaf(int cluster, const Vector3f& mins, const Vector3f& maxs) {
    leaves_.push_back({cluster, mins, maxs, {}});
    return static_cast<int>(leaves_.size()) - 1;
}

// Builds a square of side 2h in the plane x = c.x, centred on c, as a polygon of 4 vertices and
// two triangles. leaf must be a valid index into the leaves or negative; a negative value files
// the face in no leaf.
int BspBuilder::quad(int leaf, int shader, int lightmap, const Vector3f& c, float h, bool facingPlusX) {
    Face f{};
    f.shader = shader;
    f.lightmap = lightmap;
    f.type = 1;
    f.firstVertex = static_cast<int>(vertices_.size());
    f.numVertices = 4;
    f.firstMeshvert = static_cast<int>(meshverts_.size());
    f.numMeshverts = 6;
    f.normal = Vector3f(facingPlusX ? 1.0f : -1.0f, 0, 0);
    const Vector3f corners[4] = {{c.x, c.y - h, c.z - h}, {c.x, c.y - h, c.z + h}, {c.x, c.y + h, c.z + h},
                                 {c.x, c.y + h, c.z - h}};
    for (int i = 0; i < 4; ++i) {
        ControlPoint p;
        p.position = corners[i];
        p.normal = f.normal;
        // The texture and lightmap coordinates run from (0,0) at corner 0 to (1,1) at corner 2, so
        // the whole image covers the square.
        p.st[0] = p.lm[0] = (i == 1 || i == 2) ? 1.0f : 0.0f;
        p.st[1] = p.lm[1] = i >= 2 ? 1.0f : 0.0f;
        vertices_.push_back(p);
    }
    // The meshverts count from the face's first vertex: 0,1,2,0,2,3. When the face points to +X,
    // each nonzero m becomes 4 - m, giving 0,3,2,0,2,1, so both triangles are wound the other way.
    for (int m : {0, 1, 2, 0, 2, 3}) meshverts_.push_back(facingPlusX && m ? 4 - m : m);
    faces_.push_back(f);
    const int id = static_cast<int>(faces_.size()) - 1;
    if (leaf >= 0) leaves_[leaf].faces.push_back(id);
    return id;
}

// Adds a patch face: width by height control points, no meshverts, and a normal fixed at -X. The
// vertex count is the number of points given; it is not compared with width times height.
int BspBuilder::patch(int leaf, int shader, int lightmap, int width, int height,
                      const std::vector<ControlPoint>& points) {
    Face f{};
    f.shader = shader;
    f.lightmap = lightmap;
    f.type = 2;
    f.firstVertex = static_cast<int>(vertices_.size());
    f.numVertices = static_cast<int>(points.size());
    f.firstMeshvert = 0;
    f.numMeshverts = 0;
    f.size[0] = width;
    f.size[1] = height;
    f.normal = Vector3f(-1, 0, 0);
    vertices_.insert(vertices_.end(), points.begin(), points.end());
    faces_.push_back(f);
    const int id = static_cast<int>(faces_.size()) - 1;
    if (leaf >= 0) leaves_[leaf].faces.push_back(id);
    return id;
}

std::vector<unsigned char> BspBuilder::build() const {
    using namespace vok::scene::q3;
    std::vector<std::vector<unsigned char>> lumps(NUM_LUMPS);
    const char entities[] = "{\n\"classname\" \"worldspawn\"\n}\n";
    // sizeof includes the terminating zero, so the entity lump ends with it.
    lumps[LUMP_ENTITIES].assign(entities, entities + sizeof entities);
    for (const Shader& s : shaders_) {
        RawShader r{};
        // Copying at most size - 1 bytes into a zeroed record keeps the name zero-terminated; a
        // longer name is cut short.
        std::strncpy(r.name, s.name.c_str(), sizeof r.name - 1);
        r.flags = s.flags;
        r.contents = s.contents;
        append(lumps[LUMP_SHADERS], r);
    }
    for (const Plane& p : planes_) {
        RawPlane r{};
        toMap(p.normal, r.normal);
        r.dist = p.d;
        append(lumps[LUMP_PLANES], r);
    }
    for (const Node& n : nodes_) {
        // Children are stored as given, so the caller must use the loader's encoding, in which a
        // negative child -(leaf + 1) stands for a leaf.
        RawNode r{n.plane, {n.front, n.back}, {}, {}};
        boundsToMap(n.mins, n.maxs, r.mins, r.maxs);
        append(lumps[LUMP_NODES], r);
    }
    std::vector<std::int32_t> leaffaces;
    for (const Leaf& l : leaves_) {
        RawLeaf r{};
        r.cluster = l.cluster;
        boundsToMap(l.mins, l.maxs, r.mins, r.maxs);
        // Each leaf's faces sit together in the leafface lump, starting at the number of entries
        // written before this leaf.
        r.leafface = static_cast<std::int32_t>(leaffaces.size());
        r.n_leaffaces = static_cast<std::int32_t>(l.faces.size());
        append(lumps[LUMP_LEAFS], r);
        leaffaces.insert(leaffaces.end(), l.faces.begin(), l.faces.end());
    }
    for (std::int32_t f : leaffaces) append(lumps[LUMP_LEAFFACES], f);
    const int numFaces = static_cast<int>(faces_.size());
    // Faces from brushModelFirstFace_ onward form a second model; when that value is negative,
    // every face belongs to the world model. Both models get fixed bounds of ±4096.
    const int worldFaces = brushModelFirstFace_ >= 0 ? brushModelFirstFace_ : numFaces;
    auto model = [&](int first, int count) {
        append(lumps[LUMP_MODELS], RawModel{{-4096, -4096, -4096}, {4096, 4096, 4096}, first, count, 0, 0});
    };
    model(0, worldFaces);
    if (worldFaces < numFaces) model(worldFaces, numFaces - worldFaces);
    for (const ControlPoint& p : vertices_) {
        RawVertex r{};
        toMap(p.position, r.position);
        toMap(p.normal, r.normal);
        r.texcoord[0][0] = p.st[0];
        r.texcoord[0][1] = p.st[1];
        r.texcoord[1][0] = p.lm[0];
        r.texcoord[1][1] = p.lm[1];
        // Every vertex gets the same colour.
        const unsigned char color[4] = {100, 50, 25, 255};
        std::memcpy(r.color, color, sizeof color);
        append(lumps[LUMP_VERTEXES], r);
    }
    for (int m : meshverts_) append(lumps[LUMP_MESHVERTS], static_cast<std::int32_t>(m));
    for (const Face& f : faces_) {
        // The whole page as the lightmap; its origin and vectors stay 0.
        RawFace r{f.shader, -1, f.type, f.firstVertex, f.numVertices, f.firstMeshvert, f.numMeshverts, f.lightmap,
                  {0, 0}, {LIGHTMAP_SIZE, LIGHTMAP_SIZE}, {}, {}, {}, {f.size[0], f.size[1]}};
        toMap(f.normal, r.normal);
        append(lumps[LUMP_FACES], r);
    }
    // lightmaps_ pages are written, every byte 200.
    lumps[LUMP_LIGHTMAPS].assign(static_cast<std::size_t>(lightmaps_) * sizeof(RawLightmap), 200);
    if (!vis_.empty()) {
        const std::int32_t n = static_cast<std::int32_t>(vis_.size());
        // Each row holds one bit per cluster, rounded up to whole bytes; for 10 clusters that is 2
        // bytes. Bit j of a row is bit j % 8 of byte j / 8. With no rows the visibility lump stays
        // empty, which makes the map unvised.
        const std::int32_t sz = (n + 7) / 8;
        append(lumps[LUMP_VISDATA], RawVisHeader{n, sz});
        for (const auto& row : vis_) {
            std::vector<unsigned char> bits(static_cast<std::size_t>(sz), 0);
            for (std::size_t j = 0; j < row.size(); ++j)
                if (row[j]) bits[j / 8] |= static_cast<unsigned char>(1u << (j % 8));
            lumps[LUMP_VISDATA].insert(lumps[LUMP_VISDATA].end(), bits.begin(), bits.end());
        }
    }

    Header header{};
    std::memcpy(header.magic, MAGIC, sizeof MAGIC);
    header.version = VERSION;
    std::size_t offset = sizeof header;
    for (int i = 0; i < NUM_LUMPS; ++i) {
        header.lumps[i] = {static_cast<std::int32_t>(offset), static_cast<std::int32_t>(lumps[i].size())};
        // Rounds each lump up to a multiple of 4, just as the writing loop pads it, so the
        // recorded offsets match the bytes; a 30-byte lump moves the next offset on by 32.
        offset += (lumps[i].size() + 3) & ~std::size_t(3);
    }
    std::vector<unsigned char> file;
    append(file, header);
    for (const auto& l : lumps) {
        file.insert(file.end(), l.begin(), l.end());
        // Pads with zero bytes up to the next multiple of 4.
        file.resize((file.size() + 3) & ~std::size_t(3), 0);
    }
    return file;
}

void mountSearchPath(const std::vector<std::string>& images, const std::string& script) {
    namespace fs = std::filesystem;
    // Initialises PhysicsFS only if it is not running yet, so this can be called after other
    // mounts.
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    static int serial = 0;
    const fs::path root = fs::temp_directory_path() /
                          ("velto_render_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(root / "scripts");
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Image names are given without an extension; ".tga" is added and any subdirectories are
        // created.
        const fs::path file = root / (images[i] + ".tga");
        fs::create_directories(file.parent_path());
        // Uncompressed 2x2 true-colour TGA with a colour of its own.
        unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int p = 0; p < 4; ++p) {
            // Each pixel's first byte, blue in BGRA order, is 40 times the image's index taken
            // modulo 256, so images with different indices differ in colour.
            const unsigned char bgra[4] = {static_cast<unsigned char>(40 * i), 128, 200, 255};
            out.write(reinterpret_cast<const char*>(bgra), 4);
        }
    }
    // Writes the script as scripts/test.shader under the new root.
    std::ofstream(root / "scripts" / "test.shader") << script;
    // An appendToPath of 0 prepends the directory, so its files are found before those of earlier
    // mounts.
    PHYSFS_mount(root.string().c_str(), nullptr, 0);
}

}  // namespace rendertest
