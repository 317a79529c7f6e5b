// OBJ loading and the generated cube and sky box.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "vok/base/Localfile.h"
#include "vok/base/Streamable.h"
#include "vok/math/Vector3f.h"
#include "vok/video/Mesh.h"

using namespace vok;
using math::Vector3f;

namespace {

Vector3f pos(const video::Vertex& v) { return Vector3f(v.position); }
Vector3f nrm(const video::Vertex& v) { return Vector3f(v.normal); }

bool loadText(const std::string& text, video::Mesh& mesh, float scale = 1.0f, bool flip = true) {
    base::MemStreamable s(text.data(), text.size());
    return video::loadOBJ(s, mesh, scale, flip);
}

// Every triangle winds counter-clockwise around its vertices' normal.
void expectWindingFollowsNormals(const video::Submesh& s) {
    for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
        const auto& a = s.vertices[s.indices[i]];
        const auto& b = s.vertices[s.indices[i + 1]];
        const auto& c = s.vertices[s.indices[i + 2]];
        Vector3f n = (pos(b) - pos(a)).cross(pos(c) - pos(a));
        EXPECT_GT(n.dot(nrm(a)), 0.0f) << "triangle " << i / 3;
    }
}

class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("vok_obj_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return (path_ / name).string();
    }

private:
    std::filesystem::path path_;
};

const char* const kTwoMaterialQuads = R"(# two quads, one per material
mtllib two.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 -1
v 0 1 -1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
usemtl blue
f 1/1/1 2/2/1 3/3/1 4/4/1
usemtl red
f 1/2 4/3 6/4 5/1
)";

const char* const kTwoMaterials = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

}  // namespace

// Materials from the library beside the model give the sub-mesh order; quads become two
// triangles; texture rows are flipped; a face without normals gets its own.
TEST(LoadOBJ, GroupsFacesByMaterialFromTheLibraryBesideTheModel) {
    TempDir dir;
    std::string model = dir.write("two.obj", kTwoMaterialQuads);
    dir.write("two.mtl", kTwoMaterials);
    base::Localfile file(model, "rt");
    video::Memmesh mesh("tempmesh");
    ASSERT_TRUE(video::loadOBJ(file, mesh, 2.0f, true));
    ASSERT_EQ(mesh.submeshes().size(), 2u);
    const video::Submesh& red = mesh.submeshes()[0];
    const video::Submesh& blue = mesh.submeshes()[1];
    EXPECT_EQ(red.material, "red");
    EXPECT_EQ(blue.material, "blue");
    EXPECT_EQ(mesh.triangleCount(), 4u);

    // The blue quad: four distinct corners, scaled, normal +z as given.
    ASSERT_EQ(blue.vertices.size(), 4u);
    ASSERT_EQ(blue.indices.size(), 6u);
    bool sawTopRight = false;
    for (const auto& v : blue.vertices) {
        EXPECT_FLOAT_EQ(v.normal[2], 1.0f);
        if (v.position[0] == 2.0f && v.position[1] == 2.0f) {
            sawTopRight = true;
            EXPECT_FLOAT_EQ(v.texcoord[0], 1.0f);
            EXPECT_FLOAT_EQ(v.texcoord[1], 0.0f);  // OBJ v = 1 is the texture's top row
        }
    }
    EXPECT_TRUE(sawTopRight);
    expectWindingFollowsNormals(blue);

    // The red quad lies in x = 0 and has no normals: they follow its winding (-x here).
    for (const auto& v : red.vertices) {
        EXPECT_FLOAT_EQ(v.position[0], 0.0f);
        EXPECT_NEAR(v.normal[0], -1.0f, 1e-5f);
    }
    expectWindingFollowsNormals(red);
}

TEST(LoadOBJ, MissingMaterialLibraryPutsEverythingInTheFirstSubmesh) {
    video::Memmesh mesh;
    ASSERT_TRUE(loadText(kTwoMaterialQuads, mesh, 1.0f, false));
    ASSERT_EQ(mesh.submeshes().size(), 1u);
    EXPECT_EQ(mesh.triangleCount(), 4u);
    // Without the flip, v stays as written.
    for (const auto& v : mesh.submeshes()[0].vertices) {
        if (v.position[0] == 1.0f && v.position[1] == 1.0f) {
            EXPECT_FLOAT_EQ(v.texcoord[1], 1.0f);
        }
    }
}

TEST(LoadOBJ, RelativeIndicesAndSharedCornersAreResolved) {
    video::Memmesh mesh;
    ASSERT_TRUE(loadText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf -4 -3 -2\nf 2 4 3\n", mesh));
    ASSERT_EQ(mesh.submeshes().size(), 1u);
    EXPECT_EQ(mesh.submeshes()[0].vertices.size(), 4u);
    EXPECT_EQ(mesh.triangleCount(), 2u);
}

// Whatever the file holds, a bad one gives false and leaves no geometry behind.
TEST(LoadOBJ, BadFilesGiveAnEmptyMeshAndFalse) {
    const std::string garbage("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe v f 1 2", 20);
    const std::string cases[] = {
        "",                                                 // empty
        garbage,                                            // not text
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2",                 // truncated face
        "v 0 0 0\nv 1 0 0\nv 0 1",                          // truncated before any face
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n",             // index past the vertices
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -9\n",          // relative index before the first
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/5 2/1 3/1\n",  // texcoord index past the end
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//3 2//3 3//3\n",    // normal index without normals
        "f 0 0 0\n",                                        // zero indices
        "usemtl\nmtllib\ng\no\ns off\n",                    // keywords only
    };
    for (const std::string& text : cases) {
        video::Memmesh mesh;
        video::calculateCube(mesh, 1, 1, 1, false, false);  // something to replace
        EXPECT_FALSE(loadText(text, mesh)) << text;
        EXPECT_TRUE(mesh.empty()) << text;
        EXPECT_EQ(mesh.vertexCount(), 0u) << text;
    }
}

TEST(LoadOBJ, MissingFileGivesFalse) {
    base::Localfile file("no/such/model.obj", "rt");
    video::Memmesh mesh;
    EXPECT_FALSE(video::loadOBJ(file, mesh, 1.0f, true));
    EXPECT_TRUE(mesh.empty());
}

TEST(LoadOBJ, MaterialLibraryOutsideTheModelFolderIsNotRead) {
    TempDir dir;
    dir.write("outside.mtl", kTwoMaterials);
    std::filesystem::create_directories(std::filesystem::path(dir.write("x", "")).parent_path() / "models");
    std::string text = kTwoMaterialQuads;
    text.replace(text.find("two.mtl"), 7, "../outside.mtl");
    std::string model = dir.write("models/m.obj", text);
    base::Localfile file(model, "rt");
    video::Memmesh mesh;
    ASSERT_TRUE(video::loadOBJ(file, mesh, 1.0f, true));
    EXPECT_EQ(mesh.submeshes().size(), 1u);
}

// The game's stand-in cube: 30 units wide, centred, faces outwards.
TEST(GeneratedMesh, CubeOfTheSizePassed) {
    struct Case {
        float w, h, d;
        bool inward, separate;
    };
    const Case cases[] = {{30, 30, 30, false, false}, {2, 4, 6, false, true}, {2, 4, 6, true, false}};
    for (const Case& c : cases) {
        video::Memmesh mesh;
        video::calculateCube(mesh, c.w, c.h, c.d, c.inward, c.separate);
        EXPECT_EQ(mesh.submeshes().size(), c.separate ? 6u : 1u);
        EXPECT_EQ(mesh.vertexCount(), 24u);
        EXPECT_EQ(mesh.triangleCount(), 12u);
        EXPECT_FALSE(mesh.isBackground());
        Vector3f lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const auto& s : mesh.submeshes()) {
            expectWindingFollowsNormals(s);
            for (const auto& v : s.vertices) {
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], v.position[k]);
                    hi[k] = std::max(hi[k], v.position[k]);
                }
                // The normal points away from the centre (towards it when inward).
                EXPECT_EQ(nrm(v).dot(pos(v)) > 0, !c.inward);
                EXPECT_TRUE(v.texcoord[0] == 0 || v.texcoord[0] == 1);
            }
        }
        EXPECT_FLOAT_EQ(hi.x - lo.x, c.w);
        EXPECT_FLOAT_EQ(hi.y - lo.y, c.h);
        EXPECT_FLOAT_EQ(hi.z - lo.z, c.d);
        EXPECT_FLOAT_EQ(hi.x + lo.x, 0);
    }
}

// Seen from inside, every face's picture is upright and unmirrored (its right is up x forward
// in these y-up axes), faces lie where Quake III's sky puts them, and the up and down pictures
// have their tops where the side pictures meet them.
TEST(GeneratedMesh, SkyboxFacesInSkyTextureOrder) {
    video::Memmesh mesh;
    video::calculateSkybox(mesh, 10, 10, 10);
    ASSERT_EQ(mesh.submeshes().size(), 6u);
    EXPECT_TRUE(mesh.isBackground());
    struct Face {
        const char* suffix;
        Vector3f outward, top;
    };
    const Face faces[6] = {{"_dn", {0, -1, 0}, {-1, 0, 0}}, {"_up", {0, 1, 0}, {1, 0, 0}},
                           {"_bk", {0, 0, -1}, {0, 1, 0}},  {"_ft", {0, 0, 1}, {0, 1, 0}},
                           {"_lf", {1, 0, 0}, {0, 1, 0}},   {"_rt", {-1, 0, 0}, {0, 1, 0}}};
    for (int i = 0; i < 6; ++i) {
        const video::Submesh& s = mesh.submeshes()[i];
        ASSERT_EQ(s.vertices.size(), 4u) << faces[i].suffix;
        // Corners by texture coordinates.
        Vector3f topLeft, topRight, bottomLeft;
        for (const auto& v : s.vertices) {
            EXPECT_FLOAT_EQ(pos(v).dot(faces[i].outward), 5.0f) << faces[i].suffix;
            EXPECT_FLOAT_EQ(nrm(v).dot(faces[i].outward), -1.0f) << faces[i].suffix;
            EXPECT_EQ(v.color[0], 255);
            if (v.texcoord[0] < 0.5f && v.texcoord[1] < 0.5f) topLeft = pos(v);
            if (v.texcoord[0] > 0.5f && v.texcoord[1] < 0.5f) topRight = pos(v);
            if (v.texcoord[0] < 0.5f && v.texcoord[1] > 0.5f) bottomLeft = pos(v);
        }
        Vector3f right = (topRight - topLeft).normalize();
        Vector3f up = (topLeft - bottomLeft).normalize();
        Vector3f expectedRight = faces[i].top.cross(faces[i].outward);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(up[k], faces[i].top[k], 1e-6f) << faces[i].suffix;
            EXPECT_NEAR(right[k], expectedRight[k], 1e-6f) << faces[i].suffix;
        }
        expectWindingFollowsNormals(s);
    }
}

TEST(GeneratedMesh, TransferCopiesGeometryAndFlags) {
    video::Memmesh sky;
    video::calculateSkybox(sky, 10, 10, 10);
    video::Memmesh copy;
    unsigned before = copy.revision();
    copy.transferFrom(sky, false);
    EXPECT_NE(copy.revision(), before);
    EXPECT_TRUE(copy.isBackground());
    EXPECT_FALSE(copy.isStatic());
    EXPECT_EQ(copy.vertexCount(), sky.vertexCount());
    // Tangent space is a no-op on meshes without tangents.
    video::calculateTangentspace(copy, 0);
    EXPECT_EQ(copy.vertexCount(), 24u);
}
