/*
 * Runs an OpenGL 3.3 core video device on an SDL window. init opens SDL video, makes the window
 * and context through createContext, reads limits in fillCaps and builds programs, samplers and
 * default state in createResources, and only after all that marks the device valid. Textures and
 * buffers are kept in maps with their sizes, so updates and draws are range-checked before they
 * reach GL. Setters store transforms, colour and lights in the device and mark them dirty for
 * every program; prepareDraw uploads what the current program still lacks just before each draw.
 * releaseAll tears everything down before each init and in the destructor, and most GL-facing
 * calls return early while the device is not valid.
 */
#include "plugins/opengldrv/GLVideodevice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "vok/base/Log.h"

using namespace vok::video;
using vok::base::Float4;
using vok::base::log;
using vok::base::LOG_ERROR;
using vok::base::LOG_WARNING;

namespace {

// A requested size outside 1 to this value on either side falls back to 640x480.
constexpr int kMaxWindowSize = 16384;

// Bit counts asked of SDL for each colour channel, depth and stencil; 0 sets no minimum for that
// channel.
struct ContextAttempt {
    int red, green, blue, alpha, depth, stencil;
};

// Row-major product a * b of 4x4 matrices.
void multiply(const float* a, const float* b, float* out) {
    // out must not alias a or b, because elements are written while the inputs are still being
    // read; setTransforms passes a separate buffer for the intermediate product.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

// Stands in for any null matrix given to setTransforms.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Inverse transpose of the upper 3x3 of a row-major 4x4 (the model's upper 3x3 itself when
// singular): transforms normals in the row-vector convention.
void normalMatrix(const float* m, float* out) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], i = m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    // A, B and C are the cofactors of the first row, so this is the determinant expanded along
    // that row.
    const float det = a * A + b * B + c * C;
    // A near-zero or non-finite determinant is never divided by, for example with a scale of 0 on
    // one axis; the plain 3x3 is used instead.
    if (std::fabs(det) < 1e-12f || !std::isfinite(det)) {
        const float copy[9] = {a, b, c, d, e, f, g, h, i};
        std::memcpy(out, copy, sizeof(copy));
        return;
    }
    // For a uniform scale by 2 the determinant is 8 and each diagonal cofactor is 4, giving 0.5 on
    // the diagonal. dynamicLight renormalises the shorter normal.
    const float inv = 1.0f / det;
    // Transpose of the inverse is the cofactor matrix divided by the determinant.
    out[0] = A * inv;
    out[1] = B * inv;
    out[2] = C * inv;
    out[3] = -(b * i - c * h) * inv;
    out[4] = (a * i - c * g) * inv;
    out[5] = -(a * h - b * g) * inv;
    out[6] = (b * f - c * e) * inv;
    out[7] = -(a * f - c * d) * inv;
    out[8] = (a * e - b * d) * inv;
}

// Unknown codes return GL_ONE with ok false, so the caller can reject the pair instead of applying
// it.
GLenum blendFactor(int code, bool& ok) {
    ok = true;
    switch (code) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_DSTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDSTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DSTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDSTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    default: ok = false; return GL_ONE;
    }
}

GLenum primitiveMode(Primitive prim) {
    // Any primitive other than Lines draws triangles.
    return prim == Primitive::Lines ? GL_LINES : GL_TRIANGLES;
}

// Points all five attributes at the buffer bound to GL_ARRAY_BUFFER, which the pointer calls
// capture, so that buffer must be bound first. The four colour bytes are normalised, so 255 reads
// as 1.0 in the shader.
void setVertexAttributes() {
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(ATTRIB_POSITION);
    glVertexAttribPointer(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(ATTRIB_NORMAL);
    glVertexAttribPointer(ATTRIB_NORMAL, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(ATTRIB_TEXCOORD);
    glVertexAttribPointer(ATTRIB_TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, texcoord)));
    glEnableVertexAttribArray(ATTRIB_LMCOORD);
    glVertexAttribPointer(ATTRIB_LMCOORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, lmcoord)));
    glEnableVertexAttribArray(ATTRIB_COLOR);
    glVertexAttribPointer(ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
}

// Drops errors left by earlier calls so that the next glGetError reports only what follows.
void clearErrors() {
    // At most 16 reads, so the loop ends even if errors keep arriving.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

std::string glString(GLenum name) {
    // glGetString returns null when there is no current context or the name is not accepted; that
    // case gives an empty string.
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

GLVideodevice::~GLVideodevice() {
    releaseAll();
}

void GLVideodevice::init(int width, int height, const vok::base::String& title, bool fullscreen,
                         int reserved1, int reserved2, int colorFormat, int depthFormat,
                         int refreshRate, bool vsync) {
    // Any earlier device is released first, so init can be called again to reopen with new
    // settings. Every failure below returns with valid_ still false and leaves what was made for
    // releaseAll.
    releaseAll();
    quit_ = false;
    suspended_ = false;

    if (width <= 0 || height <= 0 || width > kMaxWindowSize || height > kMaxWindowSize) {
        log("GLVideodevice::init", LOG_WARNING)
            << "display size " << width << "x" << height << " is not usable, using 640x480\n";
        width = 640;
        height = 480;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log("GLVideodevice::init", LOG_ERROR) << "SDL video: " << SDL_GetError() << "\n";
        return;
    }
    // Recorded so that releaseAll quits the video subsystem only when this call started it.
    sdlVideo_ = true;

    if (!createContext(width, height, title.cstr(), colorFormat, depthFormat)) return;

    // The closest display mode to the window size is applied before switching; a refresh rate of 0
    // leaves it to SDL.
    if (fullscreen) {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        want.refresh_rate = refreshRate > 0 ? refreshRate : 0;
        SDL_DisplayMode mode{};
        // A negative result, which SDL returns on error, is clamped to display 0.
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        if (SDL_GetClosestDisplayMode(display, &want, &mode) != nullptr)
            SDL_SetWindowDisplayMode(window_, &mode);
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0)
            log("GLVideodevice::init", LOG_WARNING)
                << "fullscreen refused (" << SDL_GetError() << "), staying windowed\n";
    }
    // An interval the driver does not offer is no error: the device just runs without it.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);

    // caps_ is filled before resources are built and before valid_, so createTexture can check
    // sizes against it.
    fillCaps();
    if (!createResources()) return;
    valid_ = true;
}

bool GLVideodevice::createContext(int width, int height, const char* title, int colorFormat,
                                  int depthFormat) {
    // The default is 8 bits per channel with alpha and 16 depth bits. RGB565 and RGB888 drop
    // alpha, and 24 or 32 depth bits bring an 8-bit stencil. For example, RGB888 with D32 asks for
    // 8/8/8/0 with 32 depth and 8 stencil, then 8/8/8/0 with 24 and 8, then 0/0/0/0 with 16.
    ContextAttempt wanted{8, 8, 8, 8, 16, 0};
    if (colorFormat == COLORFMT_RGB565) wanted = {5, 6, 5, 0, 0, 0};
    else if (colorFormat == COLORFMT_RGB888) wanted = {8, 8, 8, 0, 0, 0};
    wanted.depth = depthFormat == DEPTHFMT_D24 ? 24 : depthFormat == DEPTHFMT_D32 ? 32 : 16;
    wanted.stencil = wanted.depth >= 24 ? 8 : 0;

    // The wanted format, then 24 depth bits, then whatever the driver offers.
    const ContextAttempt attempts[] = {
        wanted,
        {wanted.red, wanted.green, wanted.blue, wanted.alpha, 24, 8},
        {0, 0, 0, 0, 16, 0},
    };
    for (const ContextAttempt& a : attempts) {
        // Attributes are reset so nothing from a failed attempt carries over. SDL reads them when
        // the window and context are created, so they must be set first.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.red);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.green);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blue);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alpha);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depth);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencil);

        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (window_) {
            context_ = SDL_GL_CreateContext(window_);
            if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0) {
                // A current context that is not desktop GL 3.3 or later ends the search at once.
                // Its window and context stay for releaseAll to free.
                if (epoxy_is_desktop_gl() && epoxy_gl_version() >= 33) return true;
                log("GLVideodevice::init", LOG_ERROR) << "OpenGL 3.3 is not available\n";
                return false;
            }
            // A failed context or MakeCurrent drops both objects before the next attempt.
            if (context_) SDL_GL_DeleteContext(context_);
            context_ = nullptr;
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        log("GLVideodevice::init", LOG_WARNING)
            << "no window with " << a.red << "/" << a.green << "/" << a.blue << "/" << a.alpha
            << " colour and " << a.depth << " depth bits: " << SDL_GetError() << "\n";
    }
    log("GLVideodevice::init", LOG_ERROR) << "could not open an OpenGL 3.3 window\n";
    return false;
}

void GLVideodevice::fillCaps() {
    // Fields are reset to Caps defaults first, so anything not queried keeps its default value.
    caps_ = Caps{};
    caps_.deviceName = glString(GL_RENDERER);
    caps_.vendor = glString(GL_VENDOR);
    caps_.version = glString(GL_VERSION);
    caps_.shadingLanguage = glString(GL_SHADING_LANGUAGE_VERSION);
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    // A negative query result becomes 0 rather than wrapping to a huge unsigned size.
    caps_.maxTextureSize = static_cast<unsigned>(std::max(value, 0));
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
    caps_.maxTextureUnits = static_cast<unsigned>(std::max(value, 0));
    // The anisotropy limit is queried only when one of the extensions is present; otherwise it
    // stays at the default.
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat aniso = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
        caps_.maxAnisotropy = static_cast<unsigned>(std::max(aniso, 0.0f));
    }
    // Textures of any size, buffer objects and shaders are all core in OpenGL 3.3, which
    // createContext requires.
    caps_.npotTextures = true;
    caps_.vertexBuffers = true;
    caps_.shaders = true;
}

// Builds one program per Program value, each starting with every dirty bit set. It then makes the
// VAO, the stream buffer, the white texture and two samplers per stage, sets the default GL state
// and leaves program 0 in use. It returns false on the first program failure or if any GL error
// was raised during setup.
bool GLVideodevice::createResources() {
    for (int p = 0; p < kPrograms; ++p) {
        std::string error;
        if (!GL_BuildProgram(static_cast<Program>(p), programs_[p], error)) {
            log("GLVideodevice::init", LOG_ERROR) << "shader program " << p << ": " << error << "\n";
            return false;
        }
        dirty_[p] = DIRTY_ALL;
    }
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &streamBuffer_);

    const unsigned char white[4] = {255, 255, 255, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenTextures(1, &whiteTexture_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    // Every unit starts with the white texture and the repeating sampler, matching a bound_ of 0.
    for (int s = 0; s < kStages; ++s) {
        glGenSamplers(2, samplers_[s]);
        for (int wrap = 0; wrap < 2; ++wrap) {
            const GLint mode = wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glSamplerParameteri(samplers_[s][wrap], GL_TEXTURE_WRAP_S, mode);
            glSamplerParameteri(samplers_[s][wrap], GL_TEXTURE_WRAP_T, mode);
        }
        applySampler(s);
        bound_[s] = 0;
        glActiveTexture(GL_TEXTURE0 + s);
        glBindTexture(GL_TEXTURE_2D, whiteTexture_);
        glBindSampler(s, samplers_[s][1]);
    }
    glActiveTexture(GL_TEXTURE0);

    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    depthWrite_ = true;
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // program_ 0 matches the glUseProgram call below, so prepareDraw reads the uniforms of the
    // program that is actually in use.
    program_ = 0;
    glUseProgram(programs_[0].name);
    attribBuffer_ = 0;
    if (glGetError() != GL_NO_ERROR) {
        log("GLVideodevice::init", LOG_ERROR) << "setting up OpenGL objects failed\n";
        return false;
    }
    return true;
}

void GLVideodevice::releaseAll() {
    // valid_ drops first, so no call made during teardown touches GL.
    valid_ = false;
    // The context is made current before deleting, so the deletes reach the objects of this
    // context. The names kept in textures_ and buffers_ are freed here.
    if (context_) {
        SDL_GL_MakeCurrent(window_, context_);
        for (auto& t : textures_) glDeleteTextures(1, &t.first);
        for (auto& b : buffers_) glDeleteBuffers(1, &b.first);
        for (GLProgram& p : programs_) GL_DeleteProgram(p);
        if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
        if (streamBuffer_) glDeleteBuffers(1, &streamBuffer_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        // A nonzero first name means glGenSamplers ran for that stage.
        for (auto& stage : samplers_)
            if (stage[0]) glDeleteSamplers(2, stage);
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    // Bookkeeping is cleared even without a context, so later destroy calls find nothing to
    // delete.
    textures_.clear();
    buffers_.clear();
    whiteTexture_ = streamBuffer_ = vao_ = attribBuffer_ = 0;
    for (auto& stage : samplers_) stage[0] = stage[1] = 0;
    for (auto& b : bound_) b = 0;
    // The window goes after the context and before the SDL subsystem, the reverse of creation.
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdlVideo_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdlVideo_ = false;
    }
}

void GLVideodevice::showCursor(bool show) {
    if (sdlVideo_) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

unsigned GLVideodevice::displayWidth() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    // The drawable size is in pixels and can differ from the window size on high-DPI displays. It
    // is what glViewport and glReadPixels need.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return static_cast<unsigned>(std::max(w, 0));
}

unsigned GLVideodevice::displayHeight() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return static_cast<unsigned>(std::max(h, 0));
}

// Flags combine into one glClear. For example, CLEAR_COLOR with CLEAR_DEPTH clears both buffers in
// one call.
void GLVideodevice::clear(int flags, const Float4& color, float depth, int stencil) {
    if (!valid_) return;
    GLbitfield mask = 0;
    if (flags & CLEAR_COLOR) {
        glClearColor(color.x, color.y, color.z, color.w);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH) {
        glClearDepth(depth);
        mask |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);  // the depth write switch would mask the clear too
    }
    if (flags & CLEAR_STENCIL) {
        glClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) glClear(mask);
    // Depth writes are restored from depthWrite_, so a scene drawn with writes off still had its
    // depth cleared.
    if (flags & CLEAR_DEPTH) glDepthMask(depthWrite_ ? GL_TRUE : GL_FALSE);
}

void GLVideodevice::beginScene() {
    // The counter resets even while invalid. The viewport is set each scene, so a resized drawable
    // takes effect on the next frame.
    drawCalls_ = 0;
    if (!valid_) return;
    glViewport(0, 0, static_cast<GLsizei>(displayWidth()), static_cast<GLsizei>(displayHeight()));
}

void GLVideodevice::endScene() {
    // glFlush only submits the commands; present shows the frame by swapping buffers.
    if (valid_) glFlush();
}

void GLVideodevice::present() {
    if (valid_) SDL_GL_SwapWindow(window_);
}

// Returns 1 when focus was gained and 0 when it was lost, with the last such event winning, or -1
// when neither happened. For example, lost and then gained within one call returns 1. Quit and
// close set quit_, minimising sets suspended_, and restore, maximise and show clear it.
int GLVideodevice::handleWindowEvents() {
    if (!sdlVideo_) return -1;
    int result = -1;
    SDL_PumpEvents();
    SDL_Event events[32];
    for (;;) {
        // Quit, application, display and window events only: input stays queued.
        const int n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_QUIT, SDL_SYSWMEVENT);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            if (e.type == SDL_QUIT) {
                quit_ = true;
                continue;
            }
            if (e.type != SDL_WINDOWEVENT) continue;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: result = 1; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: result = 0; break;
            case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
            case SDL_WINDOWEVENT_MINIMIZED: suspended_ = true; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN: suspended_ = false; break;
            default: break;
            }
        }
        // A full batch of 32 may have more events behind it, so another read follows; a short
        // batch means the range is empty.
        if (n < 32) break;
    }
    // Nobody reads clipboard, drop, audio-device or render events; dropping them keeps SDL's
    // queue from filling up.
    SDL_FlushEvent(SDL_CLIPBOARDUPDATE);
    SDL_FlushEvents(SDL_DROPFILE, SDL_DROPCOMPLETE);
    SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
    SDL_FlushEvents(SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET);
    return result;
}

void GLVideodevice::blending(bool on) {
    if (!valid_) return;
    if (on) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
}

void GLVideodevice::depthTest(bool on) {
    if (!valid_) return;
    if (on) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
}

void GLVideodevice::blendFunc(int src, int dest) {
    if (!valid_) return;
    // On an unknown code the previous blend function stays. Only the first unknown code is logged,
    // naming src when src is bad and dest otherwise.
    bool okSrc = false, okDest = false;
    const GLenum s = blendFactor(src, okSrc);
    const GLenum d = blendFactor(dest, okDest);
    if (!okSrc || !okDest) {
        if (!warnedBlend_)
            log("GLVideodevice::blendFunc", LOG_WARNING)
                << "unknown blend code " << (okSrc ? dest : src) << ", ignored\n";
        warnedBlend_ = true;
        return;
    }
    glBlendFunc(s, d);
}

void GLVideodevice::samplerStageParameter(int stage, int parameter, int value) {
    // Out-of-range input is ignored. The stored value survives until the samplers exist and
    // createResources applies it.
    if (stage < 0 || stage >= kStages || parameter < 0 || parameter > 2) return;
    samplerParams_[stage][parameter] = value;
    if (valid_) applySampler(stage);
}

void GLVideodevice::applySampler(int stage) {
    // A code of 2 or above selects linear filtering. The mip code picks none (0), the nearest
    // level (1) or a blend of levels (2 and up).
    const bool linearMin = samplerParams_[stage][SAMPLER_MINFILTER] >= 2;
    const bool linearMag = samplerParams_[stage][SAMPLER_MAGFILTER] >= 2;
    const int mip = samplerParams_[stage][SAMPLER_MIPFILTER];
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (mip == 1) minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip >= 2) minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // Unmade samplers, with name 0, are skipped.
    for (GLuint sampler : samplers_[stage]) {
        if (!sampler) continue;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    }
}

// Level 0 comes from pixels, or has no defined content when pixels is null. Mipmapped textures get
// their other levels from glGenerateMipmap in either case.
TextureId GLVideodevice::createTexture(const TextureDesc& desc, const void* pixels) {
    if (!valid_) return 0;
    clearErrors();
    if (desc.width == 0 || desc.height == 0 || desc.width > caps_.maxTextureSize ||
        desc.height > caps_.maxTextureSize) {
        log("GLVideodevice::createTexture", LOG_WARNING)
            << "texture size " << desc.width << "x" << desc.height << " not supported\n";
        return 0;
    }
    const bool rgba = desc.format == TextureFormat::RGBA8;
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_R8, static_cast<GLsizei>(desc.width),
                 static_cast<GLsizei>(desc.height), 0, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                 pixels);
    // Without mipmaps only level 0 exists, so the texture is complete under any sampler filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipmaps ? 1000 : 0);
    if (desc.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    // Unit 0 is returned to the texture bound_ records, or the white one, so a later draw samples
    // what bindTexture chose.
    glBindTexture(GL_TEXTURE_2D, textureName(bound_[0]));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        log("GLVideodevice::createTexture", LOG_WARNING) << "OpenGL refused the texture\n";
        return 0;
    }
    textures_[name] = TextureRec{desc};
    return name;
}

void GLVideodevice::updateTexture(TextureId tex, unsigned x, unsigned y, unsigned w, unsigned h,
                                  const void* pixels) {
    if (!valid_ || !pixels || w == 0 || h == 0) return;
    auto it = textures_.find(tex);
    if (it == textures_.end()) return;
    const TextureDesc& d = it->second.desc;
    // Each size is compared with what is left after the offset, so x + w cannot wrap past the
    // check.
    if (x > d.width || w > d.width - x || y > d.height || h > d.height - y) {
        log("GLVideodevice::updateTexture", LOG_WARNING)
            << "region outside the " << d.width << "x" << d.height << " texture, ignored\n";
        return;
    }
    const bool rgba = d.format == TextureFormat::RGBA8;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(w), static_cast<GLsizei>(h), rgba ? GL_RGBA : GL_RED,
                    GL_UNSIGNED_BYTE, pixels);
    // Every level is regenerated from level 0 after any change, however small the region.
    if (d.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName(bound_[0]));
}

// Unknown names are ignored. Stages still holding the texture are rebound to 0, which shows the
// white texture.
void GLVideodevice::destroyTexture(TextureId tex) {
    auto it = textures_.find(tex);
    if (it == textures_.end()) return;
    textures_.erase(it);
    if (context_) glDeleteTextures(1, &tex);
    for (int s = 0; s < kStages; ++s)
        if (bound_[s] == tex) bindTexture(static_cast<unsigned>(s), 0);
}

GLuint GLVideodevice::textureName(TextureId tex) const {
    // Both 0 and names not in textures_ map to the white texture, so GL never gets a deleted name.
    return tex != 0 && textures_.count(tex) ? tex : whiteTexture_;
}

BufferId GLVideodevice::createVertexBuffer(const Vertex* vertices, std::size_t count, bool dynamic) {
    if (!valid_ || (count > 0 && !vertices)) return 0;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // Clearing this forces the next prepareDraw to bind its vertex buffer and set the attributes
    // again.
    attribBuffer_ = 0;
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return 0;
    }
    BufferRec rec;
    rec.bytes = count * sizeof(Vertex);
    buffers_[name] = std::move(rec);
    return name;
}

BufferId GLVideodevice::createIndexBuffer(const std::uint32_t* indices, std::size_t count,
                                          bool dynamic) {
    if (!valid_ || (count > 0 && !indices)) return 0;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    // Index data is uploaded through the array target so that the VAO's element binding stays.
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(std::uint32_t)), indices,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    attribBuffer_ = 0;
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return 0;
    }
    BufferRec rec;
    rec.index = true;
    rec.bytes = count * sizeof(std::uint32_t);
    // A CPU copy of the indices is kept for the range check in drawIndexed, and maxIndex is its
    // largest entry, or 0 when empty.
    rec.indices.assign(indices, indices + count);
    rec.maxIndex = count ? *std::max_element(rec.indices.begin(), rec.indices.end()) : 0;
    buffers_[name] = std::move(rec);
    return name;
}

void GLVideodevice::updateBuffer(BufferId buf, std::size_t offsetBytes, const void* data,
                                 std::size_t bytes) {
    if (!valid_ || !data || bytes == 0) return;
    auto it = buffers_.find(buf);
    if (it == buffers_.end()) return;
    BufferRec& rec = it->second;
    // The subtraction form cannot overflow, unlike offset plus size.
    if (offsetBytes > rec.bytes || bytes > rec.bytes - offsetBytes) {
        log("GLVideodevice::updateBuffer", LOG_WARNING)
            << "update outside the buffer of " << static_cast<unsigned long>(rec.bytes)
            << " bytes, ignored\n";
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offsetBytes),
                    static_cast<GLsizeiptr>(bytes), data);
    attribBuffer_ = 0;
    if (rec.index) {
        // The copy mirrors the GL write at the same byte offset; the check above keeps it inside
        // the vector.
        std::memcpy(reinterpret_cast<unsigned char*>(rec.indices.data()) + offsetBytes, data, bytes);
        // The whole copy is rescanned on each update, so the cost grows with the buffer's size,
        // not the update's.
        rec.maxIndex = *std::max_element(rec.indices.begin(), rec.indices.end());
    }
}

void GLVideodevice::destroyBuffer(BufferId buf) {
    auto it = buffers_.find(buf);
    if (it == buffers_.end()) return;
    buffers_.erase(it);
    if (context_) glDeleteBuffers(1, &buf);
    if (attribBuffer_ == buf) attribBuffer_ = 0;
}

// Values outside 0 to kPrograms - 1 are ignored. No uniforms are sent here: prepareDraw uploads
// what this program's dirty bits ask for.
void GLVideodevice::setProgram(Program program) {
    const int p = static_cast<int>(program);
    if (p < 0 || p >= kPrograms) return;
    program_ = p;
    if (valid_) glUseProgram(programs_[p].name);
}

// Composes model * view * projection in row-vector order, so a vertex meets the model matrix
// first; a null matrix counts as identity. The dirty bit is set for every program, since each
// program keeps its own uniform values.
void GLVideodevice::setTransforms(const float* model, const float* view, const float* projection) {
    const float* m = model ? model : kIdentity;
    const float* v = view ? view : kIdentity;
    const float* p = projection ? projection : kIdentity;
    float mv[16];
    multiply(m, v, mv);
    multiply(mv, p, mvp_);
    std::memcpy(model_, m, sizeof(model_));
    normalMatrix(m, normal_);
    markDirty(DIRTY_TRANSFORM);
}

// Unknown names become 0, which samples the white texture. The lightmap bit is marked only when
// unit 1 switches between empty and holding a texture.
void GLVideodevice::bindTexture(unsigned unit, TextureId tex) {
    if (unit >= static_cast<unsigned>(kStages)) return;
    if (tex != 0 && !textures_.count(tex)) tex = 0;
    const bool hadLightmap = bound_[1] != 0;
    bound_[unit] = tex;
    if (unit == 1 && hadLightmap != (tex != 0)) markDirty(DIRTY_LIGHTMAP);
    if (!valid_) return;
    // Texture 0 and repeating textures use sampler 1; the others use the clamping sampler 0.
    const bool repeat = tex == 0 || textures_[tex].desc.repeat;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textureName(tex));
    glBindSampler(unit, samplers_[unit][repeat ? 1 : 0]);
    // Unit 0 is left active again, as the texture upload code expects.
    glActiveTexture(GL_TEXTURE0);
}

void GLVideodevice::setColor(const Float4& rgba) {
    for (int i = 0; i < 4; ++i) color_[i] = rgba[i];
    markDirty(DIRTY_COLOR);
}

void GLVideodevice::setLights(const DynamicLight* lights, int count, const float ambient[3]) {
    // Null lights or a negative count give no lights, and counts above kMaxDynamicLights are cut
    // to it. For example, a count of -3 gives 0.
    lightCount_ = lights ? std::clamp(count, 0, kMaxDynamicLights) : 0;
    for (int i = 0; i < lightCount_; ++i) {
        std::memcpy(&lightPos_[i * 3], lights[i].position, sizeof(float) * 3);
        std::memcpy(&lightColor_[i * 3], lights[i].color, sizeof(float) * 3);
        lightRange_[i] = lights[i].range;
    }
    // A null ambient gives black.
    for (int i = 0; i < 3; ++i) ambient_[i] = ambient ? ambient[i] : 0.0f;
    markDirty(DIRTY_LIGHTS);
}

void GLVideodevice::depthWrite(bool on) {
    // Stored even while invalid, because clear reads it back to restore the mask.
    depthWrite_ = on;
    if (valid_) glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLVideodevice::cullFace(int mode) {
    if (!valid_) return;
    // Mode 1 culls back faces and mode 2 front faces; any other value turns culling off. Front
    // faces are counter-clockwise, as set at init.
    if (mode == 1 || mode == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(mode == 1 ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void GLVideodevice::markDirty(unsigned bits) {
    // Every program gets the bits, because uniforms are stored per program and each must catch up
    // when next drawn with.
    for (unsigned& d : dirty_) d |= bits;
}

// Uploads only the dirty groups of the current program, then clears its bits; other programs keep
// their bits until they are used.
bool GLVideodevice::prepareDraw(GLuint vertexBuffer) {
    if (!valid_) return false;
    const GLProgram& p = programs_[program_];
    unsigned& dirty = dirty_[program_];
    if (dirty & DIRTY_TRANSFORM) {
        // Row-major row-vector matrices read as column-major are their transposes, which is
        // exactly the column-vector form that the shader multiplies with.
        glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp_);
        glUniformMatrix4fv(p.model, 1, GL_FALSE, model_);
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normal_);
    }
    if (dirty & DIRTY_COLOR) glUniform4fv(p.color, 1, color_);
    if (dirty & DIRTY_LIGHTS) {
        glUniform1i(p.lightCount, lightCount_);
        // Arrays are sent only for the lights in use, since the shader loop stops at u_lightCount
        // and never reads entries past it.
        if (lightCount_ > 0) {
            glUniform3fv(p.lightPos, lightCount_, lightPos_);
            glUniform3fv(p.lightColor, lightCount_, lightColor_);
            glUniform1fv(p.lightRange, lightCount_, lightRange_);
        }
        glUniform3fv(p.ambient, 1, ambient_);
    }
    if (dirty & DIRTY_LIGHTMAP) glUniform1i(p.hasLightmap, bound_[1] != 0 ? 1 : 0);
    dirty = 0;
    // The VAO records the attribute pointers, so they are redone only when a different buffer is
    // drawn from.
    if (attribBuffer_ != vertexBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        setVertexAttributes();
        attribBuffer_ = vertexBuffer;
    }
    return true;
}

void GLVideodevice::drawIndexed(Primitive prim, BufferId vertices, BufferId indices,
                                unsigned firstIndex, unsigned indexCount) {
    if (!valid_ || indexCount == 0) return;
    auto vit = buffers_.find(vertices);
    auto iit = buffers_.find(indices);
    // The first buffer must hold vertices and the second indices; a swapped or unknown pair draws
    // nothing.
    if (vit == buffers_.end() || iit == buffers_.end() || vit->second.index || !iit->second.index)
        return;
    const BufferRec& ib = iit->second;
    const std::size_t numIndices = ib.indices.size();
    const std::size_t numVertices = vit->second.bytes / sizeof(Vertex);
    // The range check uses subtraction so firstIndex plus the count cannot overflow.
    if (firstIndex > numIndices || indexCount > numIndices - firstIndex) {
        log("GLVideodevice::drawIndexed", LOG_WARNING) << "index range outside the buffer\n";
        return;
    }
    // An index past the vertex buffer would make the driver read outside it.
    if (ib.maxIndex >= numVertices) {
        const auto first = ib.indices.begin() + firstIndex;
        if (*std::max_element(first, first + indexCount) >= numVertices) {
            log("GLVideodevice::drawIndexed", LOG_WARNING) << "index past the vertex buffer\n";
            return;
        }
    }
    if (!prepareDraw(vertices)) return;
    // The element binding goes into the VAO and is set per draw, since index uploads avoid this
    // target. The offset is firstIndex times 4 bytes, one 32-bit index each.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glDrawElements(primitiveMode(prim), static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(firstIndex) * 4));
    ++drawCalls_;
}

void GLVideodevice::drawArrays(Primitive prim, BufferId vertices, unsigned first, unsigned count) {
    if (!valid_ || count == 0) return;
    auto it = buffers_.find(vertices);
    if (it == buffers_.end() || it->second.index) return;
    const std::size_t numVertices = it->second.bytes / sizeof(Vertex);
    // The subtraction form keeps first plus count from overflowing.
    if (first > numVertices || count > numVertices - first) {
        log("GLVideodevice::drawArrays", LOG_WARNING) << "vertex range outside the buffer\n";
        return;
    }
    if (!prepareDraw(vertices)) return;
    glDrawArrays(primitiveMode(prim), static_cast<GLint>(first), static_cast<GLsizei>(count));
    ++drawCalls_;
}

void GLVideodevice::drawUserPrimitives(Primitive prim, const Vertex* vertices, unsigned count) {
    if (!valid_ || !vertices || count == 0) return;
    // The data is copied into the one stream buffer on every call, so the caller's array need not
    // outlive the call.
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // A fresh store each call: the driver need not wait for earlier draws from it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices,
                 GL_STREAM_DRAW);
    // Cleared so that prepareDraw sets the attributes against the stream buffer.
    attribBuffer_ = 0;
    if (!prepareDraw(streamBuffer_)) return;
    glDrawArrays(primitiveMode(prim), 0, static_cast<GLsizei>(count));
    ++drawCalls_;
}

// Reads the back buffer, so it must run before present swaps it away. Returns false, leaving rgba
// untouched, when the device is invalid, the drawable is empty or GL reports an error.
bool GLVideodevice::readPixels(std::vector<unsigned char>& rgba) {
    if (!valid_) return false;
    clearErrors();
    const unsigned w = displayWidth(), h = displayHeight();
    if (w == 0 || h == 0) return false;
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<unsigned char> bottomUp(row * h);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                 bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    rgba.resize(bottomUp.size());
    // GL puts row 0 at the bottom, so rows are flipped to run top-down. For example, with a height
    // of 3, output row 0 comes from GL row 2.
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(&rgba[y * row], &bottomUp[(h - 1 - y) * row], row);
    return true;
}
