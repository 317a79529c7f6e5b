// The entity string loader: entities from the map's blocks, brush-model bindings, spawns.
#include "game/g_local.h"
#include "vok/base/Log.h"
#include "vok/scene/Q3BSP.h"

using vok::base::String;
using vok::math::Vector3f;

std::map<int, Entity*> modelEntityTable;

namespace {

// Creates the entities of one block (one per "classname" pair) and, for a complete block,
// hands the last of them the first MAX_BLOCK_PAIRS pairs.
void loadBlock(const EntityBlock& block, EntityServices* services) {
    Entity* entity = nullptr;
    for (const EntityPair& pair : block.pairs)
        if (pair.key == "classname") entity = G_LoadEntity(pair.value, services);
    if (!block.complete || !entity) return;
    const std::size_t kept = std::min<std::size_t>(block.pairs.size(), MAX_BLOCK_PAIRS);
    for (std::size_t i = 0; i < kept; ++i) entity->setKey(block.pairs[i].key, block.pairs[i].value);
}

bool isBrushModel(int index) {
    return worldBsp && worldBsp->isValid() && index >= 0 && index < worldBsp->numBSPModels();
}

// The mean of the vertex positions of a brush model's faces (a vertex counts once per face).
// The map's validation guarantees the face and vertex ranges.
void setBrushModelOffset(Entity* entity) {
    const vok::scene::Q3BSP* bsp = worldBsp;
    if (!isBrushModel(entity->modelIndex())) return;
    const vok::scene::BSPModel& model = bsp->BSPModels()[entity->modelIndex()];
    double sum[3] = {0, 0, 0};
    long count = 0;
    for (int f = model.face; f < model.face + model.n_faces; ++f) {
        const vok::scene::BSPFace& face = bsp->faces()[f];
        for (int v = face.vertex; v < face.vertex + face.n_vertexes; ++v) {
            const Vector3f& p = bsp->BSPVertices()[v].position;
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
            ++count;
        }
    }
    if (count == 0) return;
    entity->setModelOffset(Vector3f(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                                    static_cast<float>(sum[2] / count)));
}

// Offsets, bindings and spawns in slot order; entities spawned here are visited too.
void bindAndSpawn() {
    for (int i = 0; i < numWorldEntities; ++i) {
        Entity* e = worldEntities[i];
        if (!e) continue;
        if (e->modelIndex() != -1) {
            if (!isBrushModel(e->modelIndex()))
                vok::base::logstream() << "G_LoadEntities: WARNING: " << e->classname() << " in slot " << i
                                       << " names model *" << e->modelIndex() << ", which the map does not have\n";
            if (e->classname() == "phys_model") setBrushModelOffset(e);
            modelEntityTable[e->modelIndex()] = e;
        }
        e->spawn();
    }
}

}  // namespace

void G_LoadEntities(const String& text, EntityServices* services) {
    numWorldEntities = 0;
    const ParsedEntityString parsed = G_ParseEntityString(text.STLstring());
    for (const EntityBlock& block : parsed.blocks) loadBlock(block, services);
    if (parsed.error != EntityStringError::None) {
        vok::base::logstream() << parsed.message;
        modelEntityTable.clear();
        return;
    }
    G_ClearFrameLists();
    modelEntityTable.clear();
    bindAndSpawn();
}

Entity* G_EntityForModel(int modelIndex) {
    auto it = modelEntityTable.find(modelIndex);
    return it == modelEntityTable.end() ? nullptr : it->second;
}
