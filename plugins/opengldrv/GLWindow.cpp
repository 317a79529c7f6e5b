// The video device's window, context and events: opening and closing them, the frame
// (clear, begin, end, present, read back) and the window events.
#include <algorithm>
#include <cstring>
#include <string>

#include "plugins/opengldrv/GLVideodevice.h"
#include "vok/base/Log.h"

using namespace vok::video;
using vok::base::Float4;
using vok::base::log;
using vok::base::LOG_ERROR;
using vok::base::LOG_WARNING;

namespace {

// Any requested width or height above this, or not above zero, makes init fall back to 640x480;
// for example 0x600 or 20000x1000 both become 640x480.
constexpr int kMaxWindowSize = 16384;

// Bit counts handed to SDL as minimum channel, depth and stencil sizes before each window is
// opened; a zero asks for no minimum.
struct ContextAttempt {
    int red, green, blue, alpha, depth, stencil;
};

// Returns an empty string when glGetString gives null, so fillCaps can store the result without a
// check.
std::string glString(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

// releaseAll checks each handle before freeing it, so this works for a device that was never
// initialised or whose init failed halfway.
GLVideodevice::~GLVideodevice() {
    releaseAll();
}

// releaseAll runs first so a second init starts from nothing; valid_ is set only on the last line,
// so every early return leaves the device invalid until the next init.
void GLVideodevice::init(int width, int height, const vok::base::String& title, bool fullscreen,
                         int reserved1, int reserved2, int colorFormat, int depthFormat,
                         int refreshRate, bool vsync) {
    releaseAll();
    quit_ = false;
    suspended_ = false;

    if (width <= 0 || height <= 0 || width > kMaxWindowSize || height > kMaxWindowSize) {
        log("GLVideodevice::init", LOG_WARNING)
            << "display size " << width << "x" << height << " is not usable, using 640x480\n";
        width = 640;
        height = 480;
    }
    // sdlVideo_ is set only after SDL accepted the subsystem, so releaseAll quits it only when
    // this call started it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log("GLVideodevice::init", LOG_ERROR) << "SDL video: " << SDL_GetError() << "\n";
        return;
    }
    sdlVideo_ = true;

    if (!createContext(width, height, title.cstr(), colorFormat, depthFormat)) return;

    // Asks for the display mode closest to the requested size and rate; a rate of 0 or less leaves
    // the rate open. If no mode is found, or fullscreen is refused, the window stays as created.
    if (fullscreen) {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        want.refresh_rate = refreshRate > 0 ? refreshRate : 0;
        SDL_DisplayMode mode{};
        // SDL_GetWindowDisplayIndex returns a negative value on failure; the clamp then uses
        // display 0.
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        if (SDL_GetClosestDisplayMode(display, &want, &mode) != nullptr)
            SDL_SetWindowDisplayMode(window_, &mode);
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0)
            log("GLVideodevice::init", LOG_WARNING)
                << "fullscreen refused (" << SDL_GetError() << "), staying windowed\n";
    }
    // An interval the driver does not offer is no error: the device just runs without it.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);

    // fillCaps queries GL, so it needs the context createContext made current.
    fillCaps();
    if (!createResources()) return;
    valid_ = true;
}

// On success window_ and context_ are set and current. A context below 3.3 ends the search at once
// with false, leaving both handles for releaseAll.
bool GLVideodevice::createContext(int width, int height, const char* title, int colorFormat,
                                  int depthFormat) {
    // Defaults to 8 bits per channel with alpha; the 565 and 888 formats ask for no alpha. Any
    // depth of 24 or more adds 8 stencil bits, so RGB565 with D16 gives {5,6,5,0,16,0} and the
    // second attempt {5,6,5,0,24,8}.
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
        // Clears attributes left by a previous attempt before the full set is given again.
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

        // SDL applies the GL attributes when the window is created, so each attempt needs a new
        // window.
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (window_) {
            context_ = SDL_GL_CreateContext(window_);
            if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0) {
                // epoxy_gl_version reports the version times ten, so 33 means 3.3; the desktop
                // check rejects OpenGL ES contexts.
                if (epoxy_is_desktop_gl() && epoxy_gl_version() >= 33) return true;
                log("GLVideodevice::init", LOG_ERROR) << "OpenGL 3.3 is not available\n";
                return false;
            }
            // A failed attempt closes its context and window before the next one, so at most one
            // window is open.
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

// Caps is reset first, so maxAnisotropy keeps its default when neither anisotropy extension is
// present.
void GLVideodevice::fillCaps() {
    caps_ = Caps{};
    caps_.deviceName = glString(GL_RENDERER);
    caps_.vendor = glString(GL_VENDOR);
    caps_.version = glString(GL_VERSION);
    caps_.shadingLanguage = glString(GL_SHADING_LANGUAGE_VERSION);
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    caps_.maxTextureSize = static_cast<unsigned>(std::max(value, 0));
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
    caps_.maxTextureUnits = static_cast<unsigned>(std::max(value, 0));
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat aniso = 0;
        // The float is truncated, so a reported 16.0 becomes 16; negative values are clamped to 0.
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
        caps_.maxAnisotropy = static_cast<unsigned>(std::max(aniso, 0.0f));
    }
    caps_.npotTextures = true;
    caps_.vertexBuffers = true;
    caps_.shaders = true;
}

// GL objects are deleted only while a context exists, and it is made current first because
// deletions act on the current context; the maps, handles and cached state are reset either way.
void GLVideodevice::releaseAll() {
    valid_ = false;
    if (context_) {
        SDL_GL_MakeCurrent(window_, context_);
        for (auto& t : textures_) glDeleteTextures(1, &t.first);
        for (auto& b : buffers_) glDeleteBuffers(1, &b.first);
        for (auto& variants : programs_)
            for (GLProgram& p : variants) GL_DeleteProgram(p);
        if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
        if (streamBuffer_) glDeleteBuffers(1, &streamBuffer_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        // Samplers are created in pairs per stage, so the first name stands for both.
        for (auto& stage : samplers_)
            if (stage[0]) glDeleteSamplers(2, stage);
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    textures_.clear();
    buffers_.clear();
    // Marks the cached GL state as unknown, so after a new init the first state calls reach GL
    // again.
    forgetState();
    whiteTexture_ = streamBuffer_ = vao_ = attribBuffer_ = 0;
    for (auto& stage : samplers_) stage[0] = stage[1] = 0;
    for (auto& b : bound_) b = 0;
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

// Reports the drawable size in pixels, which can differ from the window size on high-DPI displays;
// 0 without a window.
unsigned GLVideodevice::displayWidth() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return static_cast<unsigned>(std::max(w, 0));
}

unsigned GLVideodevice::displayHeight() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return static_cast<unsigned>(std::max(h, 0));
}

// Does nothing on an invalid device.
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
        // glClear honours the depth mask, so it is forced on here and restored from depthWrite_
        // after the clear.
        glDepthMask(GL_TRUE);  // the depth write switch would mask the clear too
    }
    // The device never tests the stencil, so a depth clear takes it along: in a packed
    // depth-stencil buffer that is a plain fill instead of a masked one.
    if (flags & (CLEAR_DEPTH | CLEAR_STENCIL)) {
        // Only CLEAR_STENCIL uses the given value: a depth-only clear with stencil 5 still fills
        // the stencil with 0.
        glClearStencil(flags & CLEAR_STENCIL ? stencil : 0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) glClear(mask);
    if (flags & CLEAR_DEPTH) glDepthMask(depthWrite_ ? GL_TRUE : GL_FALSE);
}

// The draw count is reset even on an invalid device; the viewport follows the drawable size each
// frame, so size changes take effect at the next scene.
void GLVideodevice::beginScene() {
    drawCalls_ = 0;
    if (!valid_) return;
    glViewport(0, 0, static_cast<GLsizei>(displayWidth()), static_cast<GLsizei>(displayHeight()));
}

void GLVideodevice::endScene() {
    if (valid_) glFlush();
}

// Shows the back buffer; with vsync on, the swap may wait for the display.
void GLVideodevice::present() {
    if (valid_) SDL_GL_SwapWindow(window_);
}

// Returns 1 or 0 for the last focus gain or loss seen in this call, -1 when there was none or SDL
// video is not running; a loss followed by a gain gives 1.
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
        // A full batch of 32 may leave more events in the range, so only a shorter batch ends the
        // loop.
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

// Reads the back buffer, so it must run before present to capture the frame just drawn; pending
// errors are dropped first so the check after the read sees only its own.
bool GLVideodevice::readPixels(std::vector<unsigned char>& rgba) {
    if (!valid_) return false;
    GL_ClearErrors();
    const unsigned w = displayWidth(), h = displayHeight();
    if (w == 0 || h == 0) return false;
    // Four bytes per pixel, so a 640-wide frame has 2560-byte rows; rows are always a multiple of
    // 4 bytes, matching GL's default pack alignment.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<unsigned char> bottomUp(row * h);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                 bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // rgba changes only on success; GL returns rows bottom-up, so output row y copies row h-1-y,
    // and for h=480 row 0 comes from row 479.
    rgba.resize(bottomUp.size());
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(&rgba[y * row], &bottomUp[(h - 1 - y) * row], row);
    return true;
}

