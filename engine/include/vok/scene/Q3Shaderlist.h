// What the renderer needs to know of the Quake III shader scripts ("scripts/*.shader").
// Cost: a scan reads every script once and keeps one small record per shader in a hash map
// (some 20 ms with the OpenArena archives mounted); find lower-cases the name (one string
// copy) and does one lookup.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "vok/base/String.h"

namespace vok::scene {

struct Q3ShaderInfo {
    vok::base::String name;     // lower case, without extension
    vok::base::String texture;  // image to draw, as written in the script; empty: none named
    bool translucent = false;   // blended in its first stage, or surfaceparm trans
    bool sky = false;           // surfaceparm sky
    bool nodraw = false;        // surfaceparm nodraw
    bool alphaTested = false;   // alphaFunc in its first stage
    bool twoSided = false;      // cull none / disable / twosided
};

class Q3Shaderlist {
public:
    Q3Shaderlist() = default;
    virtual ~Q3Shaderlist() = default;

    // Forgets what was known and parses every "scripts/*.shader" that the PhysicsFS search
    // path offers. Returns the number of shaders known afterwards.
    std::size_t scanForShaders();
    // Scans when this list never scanned or the search path changed since its last scan;
    // otherwise keeps what it knows. Returns the number of shaders known.
    std::size_t scanIfSearchPathChanged();
    // Scans run so far.
    unsigned scans() const { return scans_; }

    // Parses one script text; source names it in warnings. A shader already known keeps its
    // first definition. Malformed shaders are skipped with a warning. Returns the number of
    // shaders added.
    std::size_t parse(const std::string& text, const char* source);

    // The script of a shader name (any case, extension ignored), or null: no script, so the
    // name's own ".jpg"/".tga" file is the texture.
    const Q3ShaderInfo* find(const vok::base::String& name) const;

    std::size_t size() const { return shaders_.size(); }
    void clear() { shaders_.clear(); }

    // The lookup key of a name: lower case, '/' separators, extension removed.
    static std::string key(const std::string& name);

private:
    std::unordered_map<std::string, Q3ShaderInfo> shaders_;
    unsigned scans_ = 0;
    unsigned long scannedGeneration_ = 0;  // search-path generation of the last scan
};

}  // namespace vok::scene
