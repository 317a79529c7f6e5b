// Any bytes as a map's entity string: the reader and the loader never crash and never read
// outside the text; every entity made is freed again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "game/g_local.h"

namespace {

// A class that takes every key, and one that carries a brush model (its offset is skipped
// without a map).
class KeyedEntity : public Entity {
public:
    explicit KeyedEntity(const EntityServices& s, const char* cls) : Entity(s) { classname_ = cls; }
};

Entity* createKeyed(EntityServices* s) { return new KeyedEntity(*s, "keyed"); }
Entity* createProp(EntityServices* s) { return new KeyedEntity(*s, "phys_model"); }

bool registerClasses() {
    G_RegisterEntityClass("target_position", createEntity);
    G_RegisterEntityClass("light", createKeyed);
    G_RegisterEntityClass("phys_model", createProp);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = registerClasses();
    (void)registered;
    // The text in a buffer of exactly its size, so that a read past its end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    const std::string text(bytes.get(), size);
    G_ParseEntityString(text);
    EntityServices services;
    G_LoadEntities(text, &services);
    for (int i = 0; i < numWorldEntities; ++i) G_EntityForModel(worldEntities[i] ? worldEntities[i]->modelIndex() : 0);
    G_FreeEntities();
    return 0;
}
