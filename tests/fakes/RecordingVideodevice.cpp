/*
 * Every override appends a Call holding its name and its arguments as space-separated text.
 * State-setting calls also update mirror fields, and each draw call snapshots that state into a
 * DrawCall. Tests can therefore check both the order of calls and the state in force at each draw.
 * Textures and buffers take their ids from one counter that starts at 1. reset() clears only the
 * calls and draws, so state and ids carry over.
 */
#include "RecordingVideodevice.h"

#include <sstream>

using namespace vok::video;

namespace {
// Uses default stream formatting with 6 significant digits: {6, 7} gives "6 7", a bool cast to
// double gives 0 or 1, 0.1234567 gives "0.123457" and 1000000 gives "1e+06".
std::string join(std::initializer_list<double> values) {
    std::ostringstream os;
    bool first = true;
    for (double v : values) {
        if (!first) os << ' ';
        os << v;
        first = false;
    }
    return os.str();
}
}  // namespace

void RecordingVideodevice::record(const char* name, std::string args) {
    calls.push_back({name, std::move(args)});
}

int RecordingVideodevice::count(const std::string& name) const {
    int n = 0;
    // The bool comparison adds 0 or 1.
    for (const Call& c : calls) n += c.name == name;
    return n;
}

std::vector<std::string> RecordingVideodevice::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
}

void RecordingVideodevice::init(int w, int h, const vok::base::String& title, bool fullscreen, int r1,
                                int r2, int colorFormat, int depthFormat, int refreshRate, bool vsync) {
    width = static_cast<unsigned>(w);
    height = static_cast<unsigned>(h);
    // The title is inserted raw between the numbers. For example, init(800, 600, "T", false, 0, 0,
    // ...) records "800 600 T 0 0 0 ...", and a title containing spaces splits into extra tokens.
    record("init", join({double(w), double(h)}) + " " + title.STLstring() + " " +
                       join({double(fullscreen), double(r1), double(r2), double(colorFormat),
                             double(depthFormat), double(refreshRate), double(vsync)}));
}

void RecordingVideodevice::showCursor(bool show) { record("showCursor", join({double(show)})); }

void RecordingVideodevice::clear(int flags, const vok::base::Float4& c, float depth, int stencil) {
    record("clear", join({double(flags), c.x, c.y, c.z, c.w, depth, double(stencil)}));
}

void RecordingVideodevice::beginScene() {
    // Resets the per-scene counter, so drawCallCount() reports only the draws since the last
    // beginScene.
    frameDrawCalls = 0;
    record("beginScene");
}
void RecordingVideodevice::endScene() { record("endScene"); }
void RecordingVideodevice::present() { record("present"); }

int RecordingVideodevice::handleWindowEvents() {
    record("handleWindowEvents");
    int r = windowEventResult;
    // The result is one-shot: a value set by a test is returned once, then later calls return -1.
    windowEventResult = -1;
    return r;
}

void RecordingVideodevice::blending(bool on) {
    blendingOn = on;
    record("blending", join({double(on)}));
}
void RecordingVideodevice::depthTest(bool on) {
    depthTestOn = on;
    record("depthTest", join({double(on)}));
}
void RecordingVideodevice::blendFunc(int src, int dest) {
    blendSrc = src;
    blendDst = dest;
    record("blendFunc", join({double(src), double(dest)}));
}
void RecordingVideodevice::samplerStageParameter(int stage, int parameter, int value) {
    // Out-of-range stages or parameters are still recorded but not stored; samplers has 2 stages
    // by 3 parameters.
    if (stage >= 0 && stage < 2 && parameter >= 0 && parameter < 3) samplers[stage][parameter] = value;
    record("samplerStageParameter", join({double(stage), double(parameter), double(value)}));
}
void RecordingVideodevice::lighting(bool on) {
    lightingOn = on;
    record("lighting", join({double(on)}));
}
void RecordingVideodevice::vertexStorage(int stream, int mode) {
    record("vertexStorage", join({double(stream), double(mode)}));
}

TextureId RecordingVideodevice::createTexture(const TextureDesc& desc, const void*) {
    // Textures and buffers share one counter, so a texture and then a vertex buffer get ids 1 and
    // 2. Id 0 is never handed out, which matches the default of bound.
    TextureId id = nextId_++;
    textures[id] = desc;
    record("createTexture", join({double(id), double(desc.width), double(desc.height)}));
    return id;
}
void RecordingVideodevice::updateTexture(TextureId tex, unsigned x, unsigned y, unsigned w, unsigned h,
                                         const void*) {
    record("updateTexture", join({double(tex), double(x), double(y), double(w), double(h)}));
}
void RecordingVideodevice::destroyTexture(TextureId tex) {
    // Destroying an unknown id leaves the map unchanged but is still recorded.
    textures.erase(tex);
    record("destroyTexture", join({double(tex)}));
}
BufferId RecordingVideodevice::createVertexBuffer(const Vertex*, std::size_t n, bool) {
    BufferId id = nextId_++;
    // Stores the element count, not a byte size.
    buffers[id] = n;
    record("createVertexBuffer", join({double(id), double(n)}));
    return id;
}
BufferId RecordingVideodevice::createIndexBuffer(const std::uint32_t*, std::size_t n, bool) {
    BufferId id = nextId_++;
    buffers[id] = n;
    record("createIndexBuffer", join({double(id), double(n)}));
    return id;
}
void RecordingVideodevice::updateBuffer(BufferId buf, std::size_t offset, const void*, std::size_t bytes) {
    record("updateBuffer", join({double(buf), double(offset), double(bytes)}));
}
void RecordingVideodevice::destroyBuffer(BufferId buf) {
    buffers.erase(buf);
    record("destroyBuffer", join({double(buf)}));
}
void RecordingVideodevice::setProgram(Program p) {
    program = p;
    record("setProgram", join({double(static_cast<int>(p))}));
}
void RecordingVideodevice::setTransforms(const float*, const float*, const float*) { record("setTransforms"); }
void RecordingVideodevice::bindTexture(unsigned unit, TextureId tex) {
    // Units 2 and above are recorded but not bound.
    if (unit < 2) bound[unit] = tex;
    record("bindTexture", join({double(unit), double(tex)}));
}
void RecordingVideodevice::setColor(const vok::base::Float4& rgba) {
    color = rgba;
    record("setColor", join({rgba.x, rgba.y, rgba.z, rgba.w}));
}
void RecordingVideodevice::setLights(const DynamicLight*, int n, const float*) {
    record("setLights", join({double(n)}));
}
void RecordingVideodevice::depthWrite(bool on) {
    depthWriteOn = on;
    record("depthWrite", join({double(on)}));
}
void RecordingVideodevice::cullFace(int mode) { record("cullFace", join({double(mode)})); }

// Copies the current state into the DrawCall, so later bindTexture or setColor calls do not change
// draws already recorded. Lighting and depth-write state are not captured.
RecordingVideodevice::DrawCall RecordingVideodevice::makeDraw(Primitive prim, unsigned n) const {
    DrawCall d;
    d.program = program;
    d.primitive = prim;
    d.textures = {bound[0], bound[1]};
    d.count = n;
    d.blending = blendingOn;
    d.depthTest = depthTestOn;
    d.blendSrc = blendSrc;
    d.blendDst = blendDst;
    d.color = color;
    return d;
}

void RecordingVideodevice::drawIndexed(Primitive prim, BufferId vb, BufferId ib, unsigned first, unsigned n) {
    ++frameDrawCalls;
    draws.push_back(makeDraw(prim, n));
    record("drawIndexed", join({double(vb), double(ib), double(first), double(n)}));
}
void RecordingVideodevice::drawArrays(Primitive prim, BufferId vb, unsigned first, unsigned n) {
    ++frameDrawCalls;
    draws.push_back(makeDraw(prim, n));
    record("drawArrays", join({double(vb), double(first), double(n)}));
}
void RecordingVideodevice::drawUserPrimitives(Primitive prim, const Vertex* vertices, unsigned n) {
    ++frameDrawCalls;
    DrawCall d = makeDraw(prim, n);
    // Copies n vertices only when a pointer is given; with null, vertices stays empty.
    if (vertices) d.vertices.assign(vertices, vertices + n);
    draws.push_back(std::move(d));
    record("drawUserPrimitives", join({double(n)}));
}
bool RecordingVideodevice::readPixels(std::vector<unsigned char>& rgba) {
    // Returns a zero-filled RGBA image of the current size; for 640x480 that is 1,228,800 bytes.
    // The cast to size_t happens before the multiplication.
    rgba.assign(std::size_t(width) * height * 4, 0);
    return true;
}
