// A video device without a display that records every call, for tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vok/video/Videodevice.h"

// Each override records its call; the public setting fields below are what several overrides
// return, so a test can change the device's answers at any time.
class RecordingVideodevice : public vok::video::Videodevice {
public:
    struct Call {
        std::string name;  // operation name, e.g. "blendFunc"
        std::string args;  // its arguments as text, e.g. "6 7"
    };
    // The defaults match the device's initial state fields.
    struct DrawCall {
        vok::video::Program program;
        vok::video::Primitive primitive;
        std::vector<vok::video::TextureId> textures;  // bound to units 0 and 1
        std::vector<vok::video::Vertex> vertices;     // only for drawUserPrimitives
        unsigned count = 0;                           // vertices or indices drawn
        bool blending = false, depthTest = true;
        int blendSrc = 1, blendDst = 0;
        vok::base::Float4 color;
    };

    // Accumulates across frames until reset().
    std::vector<Call> calls;
    std::vector<DrawCall> draws;

    // Settings the tests may change.
    bool valid = true;
    // Returned by isSuspended().
    bool suspended = false;
    // Returned by quitRequested().
    bool quit = false;
    // Returned once by handleWindowEvents(), then reset to -1.
    int windowEventResult = -1;
    unsigned width = 640, height = 480;
    // caps() returns this by reference, so a test's later changes are visible.
    vok::video::Caps deviceCaps;

    // Current state.
    bool blendingOn = false, depthTestOn = true, lightingOn = true, depthWriteOn = true;
    // Updated by blendFunc() and captured by each draw.
    int blendSrc = 1, blendDst = 0;
    vok::video::Program program = vok::video::Program::Unlit;
    vok::video::TextureId bound[2] = {0, 0};
    vok::base::Float4 color{1, 1, 1, 1};
    // Indexed as [stage][parameter]; only stages 0–1 and parameters 0–2 are stored.
    int samplers[2][3] = {{0, 0, 0}, {0, 0, 0}};
    std::map<vok::video::TextureId, vok::video::TextureDesc> textures;
    std::map<vok::video::BufferId, std::size_t> buffers;  // id -> element count
    // Reset by beginScene() and incremented by every draw call.
    unsigned frameDrawCalls = 0;

    // Count of recorded calls with this name.
    int count(const std::string& name) const;
    // Names of the recorded calls, in order.
    std::vector<std::string> names() const;
    // Keeps the state fields, the texture and buffer maps, and the id counter.
    void reset() { calls.clear(); draws.clear(); }

    bool isValid() const override { return valid; }
    const vok::video::Caps& caps() const override { return deviceCaps; }
    void init(int width, int height, const vok::base::String& title, bool fullscreen, int r1, int r2,
              int colorFormat, int depthFormat, int refreshRate, bool vsync) override;
    // Returns the device itself as a distinct non-null handle.
    void* windowHandle() override { return this; }
    void showCursor(bool show) override;
    unsigned displayWidth() const override { return width; }
    unsigned displayHeight() const override { return height; }
    void clear(int flags, const vok::base::Float4& color, float depth, int stencil) override;
    void beginScene() override;
    void endScene() override;
    void present() override;
    bool isSuspended() const override { return suspended; }
    bool quitRequested() const override { return quit; }
    int handleWindowEvents() override;
    void blending(bool on) override;
    void depthTest(bool on) override;
    void blendFunc(int src, int dest) override;
    void samplerStageParameter(int stage, int parameter, int value) override;
    void lighting(bool on) override;
    void vertexStorage(int stream, int mode) override;

    vok::video::TextureId createTexture(const vok::video::TextureDesc& desc, const void* pixels) override;
    void updateTexture(vok::video::TextureId tex, unsigned x, unsigned y, unsigned w, unsigned h,
                       const void* pixels) override;
    void destroyTexture(vok::video::TextureId tex) override;
    vok::video::BufferId createVertexBuffer(const vok::video::Vertex* vertices, std::size_t count,
                                            bool dynamic) override;
    vok::video::BufferId createIndexBuffer(const std::uint32_t* indices, std::size_t count,
                                           bool dynamic) override;
    void updateBuffer(vok::video::BufferId buf, std::size_t offsetBytes, const void* data,
                      std::size_t bytes) override;
    void destroyBuffer(vok::video::BufferId buf) override;
    void setProgram(vok::video::Program program) override;
    void setTransforms(const float* model, const float* view, const float* projection) override;
    void bindTexture(unsigned unit, vok::video::TextureId tex) override;
    void setColor(const vok::base::Float4& rgba) override;
    void setLights(const vok::video::DynamicLight* lights, int count, const float ambient[3]) override;
    void depthWrite(bool on) override;
    void cullFace(int mode) override;
    void drawIndexed(vok::video::Primitive prim, vok::video::BufferId vertices,
                     vok::video::BufferId indices, unsigned firstIndex, unsigned indexCount) override;
    void drawArrays(vok::video::Primitive prim, vok::video::BufferId vertices, unsigned first,
                    unsigned count) override;
    void drawUserPrimitives(vok::video::Primitive prim, const vok::video::Vertex* vertices,
                            unsigned count) override;
    bool readPixels(std::vector<unsigned char>& rgba) override;
    unsigned drawCallCount() const override { return frameDrawCalls; }

private:
    // Calls made without arguments, such as present, record empty args.
    void record(const char* name, std::string args = std::string());
    DrawCall makeDraw(vok::video::Primitive prim, unsigned count) const;
    // Next texture or buffer id; shared by both kinds of resource.
    unsigned nextId_ = 1;
};
