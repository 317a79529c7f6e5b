// The video device on SDL2 and OpenGL 3.3 core: one window, one context, the engine's
// drawing operations with four shader programs.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plugins/opengldrv/GLPrograms.h"
#include "vok/video/Videodevice.h"

class GLVideodevice : public vok::video::Videodevice {
public:
    GLVideodevice() = default;
    ~GLVideodevice() override;
    GLVideodevice(const GLVideodevice&) = delete;
    GLVideodevice& operator=(const GLVideodevice&) = delete;

    bool isValid() const override { return valid_; }
    const vok::video::Caps& caps() const override { return caps_; }
    void init(int width, int height, const vok::base::String& title, bool fullscreen,
              int reserved1, int reserved2, int colorFormat, int depthFormat, int refreshRate,
              bool vsync) override;
    void* windowHandle() override { return window_; }
    void showCursor(bool show) override;
    unsigned displayWidth() const override;
    unsigned displayHeight() const override;
    void clear(int flags, const vok::base::Float4& color, float depth, int stencil) override;
    void beginScene() override;
    void endScene() override;
    void present() override;
    bool isSuspended() const override { return suspended_; }
    bool quitRequested() const override { return quit_; }
    int handleWindowEvents() override;
    void blending(bool on) override;
    void depthTest(bool on) override;
    void blendFunc(int src, int dest) override;
    void samplerStageParameter(int stage, int parameter, int value) override;
    void lighting(bool on) override { lighting_ = on; }
    void vertexStorage(int stream, int mode) override { vertexStorageMode_ = mode; }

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
    unsigned drawCallCount() const override { return drawCalls_; }

    // State that has no visible effect of its own, for tests.
    bool lightingEnabled() const { return lighting_; }
    int vertexStorageMode() const { return vertexStorageMode_; }

private:
    struct TextureRec {
        vok::video::TextureDesc desc;
    };
    struct BufferRec {
        bool index = false;
        std::size_t bytes = 0;
        std::vector<std::uint32_t> indices;  // copy of index data, to check indices on draws
        std::uint32_t maxIndex = 0;
    };
    enum : unsigned { DIRTY_TRANSFORM = 1, DIRTY_COLOR = 2, DIRTY_LIGHTS = 4, DIRTY_LIGHTMAP = 8,
                      DIRTY_ALL = 15 };
    static constexpr int kPrograms = 4;
    static constexpr int kStages = 2;

    bool createContext(int width, int height, const char* title, int colorFormat, int depthFormat);
    bool createResources();
    void releaseAll();
    void fillCaps();
    void applySampler(int stage);
    void markDirty(unsigned bits);
    bool prepareDraw(GLuint vertexBuffer);
    GLuint textureName(vok::video::TextureId tex) const;

    vok::video::Caps caps_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool sdlVideo_ = false;
    bool valid_ = false;
    bool quit_ = false;
    bool suspended_ = false;
    bool lighting_ = false;
    int vertexStorageMode_ = 1;
    bool depthWrite_ = true;
    bool warnedBlend_ = false;

    std::unordered_map<GLuint, TextureRec> textures_;
    std::unordered_map<GLuint, BufferRec> buffers_;
    GLuint vao_ = 0;
    GLuint streamBuffer_ = 0;
    GLuint whiteTexture_ = 0;
    GLuint attribBuffer_ = 0;  // buffer the vertex attributes point into
    // Per stage: a sampler for repeating and one for clamped textures.
    GLuint samplers_[kStages][2] = {};
    int samplerParams_[kStages][3] = {{2, 2, 2}, {2, 2, 2}};
    vok::video::TextureId bound_[kStages] = {};

    GLProgram programs_[kPrograms];
    int program_ = 0;
    unsigned dirty_[kPrograms] = {DIRTY_ALL, DIRTY_ALL, DIRTY_ALL, DIRTY_ALL};
    float mvp_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float model_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float normal_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float color_[4] = {1, 1, 1, 1};
    float lightPos_[vok::video::kMaxDynamicLights * 3] = {};
    float lightColor_[vok::video::kMaxDynamicLights * 3] = {};
    float lightRange_[vok::video::kMaxDynamicLights] = {};
    int lightCount_ = 0;
    float ambient_[3] = {};

    unsigned drawCalls_ = 0;
};
