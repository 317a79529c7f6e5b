// The sky box (six faces from one base name) and the entity mesh cache (OBJ files by name).
// The sky of a load replaces the one before; the cached meshes and their shared texture live
// until G_FreeEntityMeshes.
#include "game/g_local.h"
#include "shell/console.h"
#include "vok/base/Localfile.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Simplespace.h"
#include "vok/video/Mesh.h"
#include "vok/video/Propertytable.h"
#include "vok/video/Texture2D.h"

vok::scene::Simplespace* skyboxSpace = nullptr;
vok::scene::RenderableMesh* skyboxMesh = nullptr;
vok::scene::RenderableMeshNode* skyboxNode = nullptr;
vok::video::Texture2D* skyboxTextures[6] = {};
std::map<std::string, vok::scene::RenderableMesh*> meshCache;

namespace {

vok::video::Propertytable skyboxMaterials[6];

// The diffuse texture of every entity mesh's material table, loaded once.
vok::video::Texture2D* entityMeshTexture = nullptr;

// The cubes that stand in for missing model files, by file name; their tables stay untouched.
std::map<std::string, vok::scene::RenderableMesh*> cubeCache;

const char* const kSkyFaces[6] = {"_dn.tga", "_up.tga", "_bk.tga", "_ft.tga", "_lf.tga", "_rt.tga"};

}  // namespace

vok::scene::Simplespace* G_LoadSkybox(const std::string& baseName, vok::scene::DOT3Renderer* renderer) {
    G_FreeSkybox();
    skyboxSpace = new vok::scene::Simplespace;
    skyboxMesh = new vok::scene::RenderableMesh("skybox", renderer, nullptr);
    vok::video::calculateSkybox(*skyboxMesh, 10, 10, 10);
    skyboxNode = new vok::scene::RenderableMeshNode("skybox_node", skyboxMesh);
    skyboxSpace->renderablelist().addRenderable(skyboxNode);
    for (int i = 0; i < 6; ++i) {
        vok::base::Localfile file;
        file.open(baseName + kSkyFaces[i], "rb");
        if (!file.streamIsOk()) {
            file.close();
            G_FreeSkybox();
            return nullptr;
        }
        skyboxTextures[i] = C_LoadImage(file, 0);
        file.close();
        vok::video::Propertytable& material = skyboxMaterials[i];
        material.addRef();
        material.addColorRGBA("ambientColor", 1, 1, 1, 1);
        material.addColorRGB("diffuseColor", 1, 1, 1);
        material.add2DTexture("diffuseTexture", skyboxTextures[i]);
        skyboxNode->materialProperties(static_cast<unsigned>(i), &material);
    }
    return skyboxSpace;
}

void G_FreeSkybox() {
    for (vok::video::Texture2D*& texture : skyboxTextures) {
        delete texture;
        texture = nullptr;
    }
    delete skyboxSpace;
    skyboxSpace = nullptr;
    // The node holds a reference on the mesh; the other one is ours.
    delete skyboxNode;
    skyboxNode = nullptr;
    if (skyboxMesh) skyboxMesh->release();
    skyboxMesh = nullptr;
}

vok::scene::RenderableMesh* G_LoadEntityMesh(const std::string& fileName, vok::scene::DOT3Renderer* renderer,
                                             vok::video::Propertytable* materials) {
    auto cube = cubeCache.find(fileName);
    if (cube != cubeCache.end()) return cube->second;
    vok::scene::RenderableMesh* mesh = nullptr;
    auto cached = meshCache.find(fileName);
    if (cached == meshCache.end()) {
        mesh = new vok::scene::RenderableMesh("entity_mesh", renderer, nullptr);
        vok::base::Localfile file;
        file.open(fileName, "rt");
        if (!file.streamIsOk()) {
            // Kept apart from the models: later calls for the name share it until shutdown.
            vok::video::calculateCube(*mesh, 30, 30, 30, false, false);
            cubeCache[fileName] = mesh;
            return mesh;
        }
        vok::video::Memmesh temp("tempmesh");
        vok::video::loadOBJ(file, temp, 1.0f, true);
        vok::video::calculateTangentspace(temp, 0);
        mesh->transferFrom(temp, true);
        mesh->addRef();
        file.close();
        meshCache[fileName] = mesh;
    } else {
        mesh = cached->second;
    }
    if (materials) {
        if (!entityMeshTexture) {
            vok::base::Localfile texFile;
            texFile.open("gun3.tga", "rb");
            entityMeshTexture = C_LoadImage(texFile, 0);
            texFile.close();
        }
        materials->add2DTexture("diffuseTexture", entityMeshTexture);
    }
    return mesh;
}

// The cache holds two references on a model (the creator's and the one taken when it was
// cached) and one on a cube. A mesh that a node still draws outlives the cache until the node
// goes.
void G_FreeEntityMeshes() {
    for (auto& [name, mesh] : meshCache) {
        mesh->release();
        mesh->release();
    }
    meshCache.clear();
    for (auto& [name, mesh] : cubeCache) mesh->release();
    cubeCache.clear();
    delete entityMeshTexture;
    entityMeshTexture = nullptr;
}
