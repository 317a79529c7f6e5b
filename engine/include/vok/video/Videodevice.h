// The video device: the window and its display mode, render states, and the drawing
// operations that the engine's renderer, 2D cache, font and texture loader use. Plug-ins make
// it through "createVideodeviceInstance"; the engine never calls a graphics API itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vok/base/Float4.h"
#include "vok/base/String.h"
#include "vok/video/Caps.h"

namespace vok::video {

// Clear flags.
enum { CLEAR_COLOR = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4 };

// Blend factor codes of blendFunc.
enum {
    BLEND_ZERO = 0, BLEND_ONE = 1, BLEND_SRCCOLOR = 2, BLEND_INVSRCCOLOR = 3, BLEND_DSTCOLOR = 4,
    BLEND_INVDSTCOLOR = 5, BLEND_SRCALPHA = 6, BLEND_INVSRCALPHA = 7, BLEND_DSTALPHA = 8,
    BLEND_INVDSTALPHA = 9
};

// Colour format codes of init (for 16, 24 and other colour bits) and depth codes.
enum { COLORFMT_RGB888 = 0, COLORFMT_RGBA8888 = 4, COLORFMT_RGB565 = 10 };
enum { DEPTHFMT_D16 = 21, DEPTHFMT_D24 = 22, DEPTHFMT_D32 = 23 };

// Sampler parameters of samplerStageParameter: 0 minification filter, 1 magnification filter
// (1 nearest, 2 linear), 2 mipmapping (0 off, 1 and above on).
enum { SAMPLER_MINFILTER = 0, SAMPLER_MAGFILTER = 1, SAMPLER_MIPFILTER = 2 };

using TextureId = unsigned;  // 0 is no texture
using BufferId = unsigned;   // 0 is no buffer

enum class TextureFormat { RGBA8, R8 };

struct TextureDesc {
    unsigned width = 0, height = 0;
    TextureFormat format = TextureFormat::RGBA8;
    bool mipmaps = true;
    bool repeat = true;  // false: clamp to edge
};

// The one vertex layout of all drawing.
struct Vertex {
    float position[3];
    float normal[3];
    float texcoord[2];
    float lmcoord[2];
    unsigned char color[4];
};

enum class Primitive { Triangles, Lines };

// Shader programs.
//  Unlit:       colour * vertex colour * texture 0 (white without a texture)
//  Text:        colour * vertex colour * (1, 1, 1, texture 0 red channel)
//  Lightmapped: texture 0 * (texture 1 at lmcoord, or vertex colour without texture 1) * colour,
//               plus the dynamic lights
//  Lit:         texture 0 * colour * (ambient + dynamic lights), for meshes
enum class Program { Unlit, Text, Lightmapped, Lit };

struct DynamicLight {
    float position[3];
    float range;
    float color[3];
};
constexpr int kMaxDynamicLights = 8;

class Videodevice {
public:
    virtual ~Videodevice() = default;

    virtual bool isValid() const = 0;
    virtual const Caps& caps() const = 0;
    virtual void init(int width, int height, const vok::base::String& title, bool fullscreen,
                      int reserved1, int reserved2, int colorFormat, int depthFormat,
                      int refreshRate, bool vsync) = 0;
    virtual void* windowHandle() = 0;
    virtual void showCursor(bool show) = 0;
    virtual unsigned displayWidth() const = 0;
    virtual unsigned displayHeight() const = 0;
    virtual void clear(int flags, const vok::base::Float4& color, float depth, int stencil) = 0;
    virtual void beginScene() = 0;
    virtual void endScene() = 0;
    virtual void present() = 0;
    virtual bool isSuspended() const = 0;
    virtual bool quitRequested() const = 0;
    // 0 deactivated, 1 activated, anything else no change. Takes only window events.
    virtual int handleWindowEvents() = 0;
    virtual void blending(bool on) = 0;
    virtual void depthTest(bool on) = 0;
    virtual void blendFunc(int src, int dest) = 0;
    virtual void samplerStageParameter(int stage, int parameter, int value) = 0;
    virtual void lighting(bool on) = 0;
    virtual void vertexStorage(int stream, int mode) = 0;

    // Engine drawing operations.
    virtual TextureId createTexture(const TextureDesc& desc, const void* pixels) = 0;
    virtual void updateTexture(TextureId tex, unsigned x, unsigned y, unsigned w, unsigned h,
                               const void* pixels) = 0;
    virtual void destroyTexture(TextureId tex) = 0;
    virtual BufferId createVertexBuffer(const Vertex* vertices, std::size_t count, bool dynamic) = 0;
    virtual BufferId createIndexBuffer(const std::uint32_t* indices, std::size_t count, bool dynamic) = 0;
    virtual void updateBuffer(BufferId buf, std::size_t offsetBytes, const void* data,
                              std::size_t bytes) = 0;
    virtual void destroyBuffer(BufferId buf) = 0;

    virtual void setProgram(Program program) = 0;
    // Row-major matrices in the row-vector convention (p' = p * M): model, view, projection.
    // The projection maps view space (x right, y up, z forward) to clip space.
    virtual void setTransforms(const float* model, const float* view, const float* projection) = 0;
    virtual void bindTexture(unsigned unit, TextureId tex) = 0;
    virtual void setColor(const vok::base::Float4& rgba) = 0;
    virtual void setLights(const DynamicLight* lights, int count, const float ambient[3]) = 0;
    virtual void depthWrite(bool on) = 0;
    virtual void cullFace(int mode) = 0;  // 0 none, 1 back, 2 front (counter-clockwise front)
    virtual void drawIndexed(Primitive prim, BufferId vertices, BufferId indices,
                             unsigned firstIndex, unsigned indexCount) = 0;
    virtual void drawArrays(Primitive prim, BufferId vertices, unsigned first, unsigned count) = 0;
    // Vertices streamed for this call only (2D, sprites, lines).
    virtual void drawUserPrimitives(Primitive prim, const Vertex* vertices, unsigned count) = 0;

    // The back buffer as RGBA rows from the top; false when it cannot be read.
    virtual bool readPixels(std::vector<unsigned char>& rgba) = 0;
    // Draw calls since the last beginScene.
    virtual unsigned drawCallCount() const = 0;
};

}  // namespace vok::video

extern "C" {
typedef vok::video::Videodevice* (*CreateVideodeviceInstanceFn)();
typedef const char* (*VideodeviceDescriptionFn)();
}
