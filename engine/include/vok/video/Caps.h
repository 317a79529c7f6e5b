// What a video device can do, as reported after init.
#pragma once

#include <string>

namespace vok::video {

struct Caps {
    std::string deviceName;     // e.g. the GL renderer string
    std::string vendor;
    std::string version;
    std::string shadingLanguage;
    unsigned maxTextureSize = 0;
    unsigned maxTextureUnits = 0;
    unsigned maxAnisotropy = 0;
    bool npotTextures = false;
    bool vertexBuffers = false;
    bool shaders = false;

    // Writes every field to the engine log, one line each.
    void dumpToLog() const;
};

}  // namespace vok::video
