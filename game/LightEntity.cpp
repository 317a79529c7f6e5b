// A dynamic light of the map renderer that follows the entity. Reads "origin", "_color",
// "specular_color", "specular_exponent" and "shadows".
#include <new>
#include <sstream>

#include "game/g_classutil.h"
#include "game/g_local.h"
#include "shell/angles.h"
#include "shell/cmd.h"
#include "vok/scene/Light.h"

namespace {

// Colours are written (1, r, g, b) in map terms; the engine's colour takes alpha last.
vok::video::Color lightColor(const vok::math::Vector3f& rgb) { return {rgb.x, rgb.y, rgb.z, 1.0f}; }

class LightEntity : public Entity {
public:
    // These are the defaults before any key: a point light of colour 2, specular 8, exponent 16
    // and range 300, with shadows taken from the rshadows cvar at construction.
    explicit LightEntity(EntityServices* services) : Entity(*services) {
        classname_ = "light";
        setBounds({-50, -50, -50}, {50, 50, 50});
        light = new vok::scene::Light("light");
        if (!light) return;
        light->lighttype(vok::scene::LIGHTTYPE_POINT);
        light->color(lightColor({2, 2, 2}));
        light->specularColor(lightColor({8, 8, 8}));
        light->specularExponent(16);
        light->range(300);
        bool shadows = false;
        C_GetCvarBool("rshadows", shadows);
        light->castsShadows(shadows);
    }

    // The light is taken out of the renderer's lights before it is deleted, so the map keeps no
    // pointer to freed memory.
    ~LightEntity() override {
        if (!light) return;
        services.removeLight(light);
        delete light;
    }

    // Keys read before spawn are already on the light; spawn only hands it to the map.
    void spawn() override { services.addLight(light); }

    void setKey(const vok::base::String& key, const vok::base::String& value) override {
        Entity::setKey(key, value);
        if (!light) return;
        const std::string& text = value.STLstring();
        if (key == "origin") {
            vok::math::Vector3f p = G_ReadFloat3(text);
            // Map origins are written in Q3 axes, and Q3ToWorld converts them before they reach
            // the light.
            Q3ToWorld(p);
            light->position(p.x, p.y, p.z);
        } else if (key == "_color") {
            light->color(lightColor(G_ReadFloat3(text)));
        } else if (key == "specular_color") {
            light->specularColor(lightColor(G_ReadFloat3(text)));
        } else if (key == "specular_exponent") {
            // An unreadable exponent keeps the one the light has.
            float e;
            if (std::istringstream(text) >> e) light->specularExponent(e);
        } else if (key == "shadows") {
            int on;
            // Any nonzero integer turns shadows on, overriding the rshadows default; unreadable
            // text keeps the current setting.
            if (std::istringstream(text) >> on) light->castsShadows(on != 0);
        }
    }

    void think() override {
        Entity::think();
        // Each tick puts the light back at origin_, so moving the entity moves the light with it.
        if (light) light->position(origin_);
    }

private:
    vok::scene::Light* light = nullptr;
};

}  // namespace

Entity* createLightEntity(EntityServices* services) { return new (std::nothrow) LightEntity(services); }
