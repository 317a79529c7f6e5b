/*
 * Writes the capabilities the device reported to the log, one labelled line each, printing the
 * feature flags as yes or no.
 */
#include "vok/video/Caps.h"

#include "vok/base/Log.h"

namespace vok::video {

void Caps::dumpToLog() const {
    base::Streamable& s = base::logstream();
    s << "Device: " << deviceName << "\n";
    s << "Vendor: " << vendor << "\n";
    s << "Version: " << version << "\n";
    s << "Shading language: " << shadingLanguage << "\n";
    s << "Max texture size: " << maxTextureSize << "\n";
    s << "Texture units: " << maxTextureUnits << "\n";
    s << "Max anisotropy: " << maxAnisotropy << "\n";
    s << "Non-power-of-two textures: " << (npotTextures ? "yes" : "no") << "\n";
    s << "Vertex buffers: " << (vertexBuffers ? "yes" : "no") << "\n";
    s << "Shaders: " << (shaders ? "yes" : "no") << "\n";
}

}  // namespace vok::video
