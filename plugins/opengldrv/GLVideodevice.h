// The video device on SDL2 and OpenGL 3.3 core: one window, one context, the engine's
// drawing operations with four shader programs (each in variants with and without dynamic
// lights, the lightmapped one also without a lightmap, chosen at each draw).
//
// Costs: render states, texture and sampler bindings and the program are cached, so a call
// that changes nothing reaches no GL function. Index data is not kept on the CPU: creating or
// updating an index buffer scans the indices written once, keeping the largest index of each
// block of kIndexBlock indices; a draw checks those block maxima against its vertex buffer
// (one comparison when no index of the buffer is too large), and refuses a range whose
// blocks hold an index past the vertices. Files: GLWindow.cpp (window, context, events and
// the frame), GLResources.cpp (textures, buffers, samplers), GLDraw.cpp (states, uniforms,
// draws).
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plugins/opengldrv/GLPrograms.h"
#include "vok/math/Matrix4f.h"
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
    static constexpr std::size_t kIndexBlock = 1024;
    struct BufferRec {
        bool index = false;
        std::size_t bytes = 0;
        std::vector<std::uint32_t> blockMax;  // index buffers: largest index per block
        std::uint32_t maxIndex = 0;           // largest of blockMax
    };
    enum : unsigned { DIRTY_TRANSFORM = 1, DIRTY_COLOR = 2, DIRTY_LIGHTS = 4, DIRTY_ALL = 7 };
    static constexpr int kPrograms = 4;
    static constexpr int kVariants = 4;  // GL_VARIANT_* bits
    static constexpr int kStages = 2;
    static constexpr GLuint kUnknown = ~0u;  // cached binding that must be set again

    bool createContext(int width, int height, const char* title, int colorFormat, int depthFormat);
    bool createResources();
    void releaseAll();
    void fillCaps();
    void applySampler(int stage);
    void markDirty(unsigned bits);
    bool prepareDraw(GLuint vertexBuffer);
    void useVariant(int variant);
    bool indicesFit(const BufferRec& indices, unsigned first, unsigned count, std::size_t vertices) const;
    void noteIndices(BufferRec& rec, std::size_t offsetBytes, const void* data, std::size_t bytes);
    void bindTextureUnit(unsigned unit, GLuint name, GLuint sampler);
    void forgetState();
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

    GLProgram programs_[kPrograms][kVariants];
    int program_ = 0;
    unsigned dirty_[kPrograms][kVariants] = {};

    // What GL has now, to skip calls that change nothing (kUnknown / -1: set it anyway).
    GLuint usedProgram_ = kUnknown;
    GLuint unitTexture_[kStages] = {kUnknown, kUnknown};
    GLuint unitSampler_[kStages] = {kUnknown, kUnknown};
    int blendOn_ = -1, depthTestOn_ = -1, cullMode_ = -1, depthMask_ = -1;
    GLenum blendSrc_ = GL_NONE, blendDst_ = GL_NONE;
    vok::math::Matrix4f mvp_;  // identity until set
    vok::math::Matrix4f model_;
    float normal_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float color_[4] = {1, 1, 1, 1};
    float lightPos_[vok::video::kMaxDynamicLights * 3] = {};
    float lightColor_[vok::video::kMaxDynamicLights * 3] = {};
    float lightRange_[vok::video::kMaxDynamicLights] = {};
    int lightCount_ = 0;
    float ambient_[3] = {};

    unsigned drawCalls_ = 0;
};

// Drops errors left by earlier calls so that the next glGetError reports only what follows.
inline void GL_ClearErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
