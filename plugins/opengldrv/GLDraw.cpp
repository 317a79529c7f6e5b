// The video device's render states, uniforms and draws.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "plugins/opengldrv/GLVideodevice.h"
#include "vok/base/Log.h"
#include "vok/math/Matrix4f.h"

using namespace vok::video;
using vok::base::Float4;
using vok::base::log;
using vok::base::LOG_ERROR;
using vok::base::LOG_WARNING;

namespace {

// Inverse transpose of the upper 3x3 of a row-major 4x4 (the model's upper 3x3 itself when
// singular): transforms normals in the row-vector convention.
void normalMatrix(const float* m, float* out) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], i = m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    // det expands along the first row with the cofactors A, B and C, which also form the first row
    // of the result. Example: a uniform scale by 2 gives A = 4 and det = 8, so out[0] = 0.5.
    const float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-12f || !std::isfinite(det)) {
        const float copy[9] = {a, b, c, d, e, f, g, h, i};
        std::memcpy(out, copy, sizeof(copy));
        return;
    }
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
// An unknown code clears ok and returns GL_ONE, which is never applied because blendFunc then
// drops the whole call.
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
    return prim == Primitive::Lines ? GL_LINES : GL_TRIANGLES;
}

// Points the five attributes at the currently bound GL_ARRAY_BUFFER in the Vertex layout, with
// colors as four unsigned bytes normalized to 0..1. It must run after that buffer is bound,
// because glVertexAttribPointer captures the binding.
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

}  // namespace

// Resets the caches so that the next setter calls reach GL again. The flags use -1, which neither
// int(bool) nor the cull modes 0 to 2 can equal.
void GLVideodevice::forgetState() {
    usedProgram_ = kUnknown;
    for (int s = 0; s < kStages; ++s) unitTexture_[s] = unitSampler_[s] = kUnknown;
    blendOn_ = depthTestOn_ = cullMode_ = depthMask_ = -1;
    blendSrc_ = blendDst_ = GL_NONE;
}

void GLVideodevice::blending(bool on) {
    // The cached flag skips redundant changes, and nothing reaches GL while the device is not
    // valid.
    if (!valid_ || blendOn_ == int(on)) return;
    blendOn_ = on;
    if (on) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
}

void GLVideodevice::depthTest(bool on) {
    if (!valid_ || depthTestOn_ == int(on)) return;
    depthTestOn_ = on;
    if (on) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
}

void GLVideodevice::blendFunc(int src, int dest) {
    if (!valid_) return;
    bool okSrc = false, okDest = false;
    const GLenum s = blendFactor(src, okSrc);
    const GLenum d = blendFactor(dest, okDest);
    // An unknown code on either side leaves the blend function as it was, and only the first such
    // call is logged.
    if (!okSrc || !okDest) {
        if (!warnedBlend_)
            log("GLVideodevice::blendFunc", LOG_WARNING)
                << "unknown blend code " << (okSrc ? dest : src) << ", ignored\n";
        warnedBlend_ = true;
        return;
    }
    if (s == blendSrc_ && d == blendDst_) return;
    blendSrc_ = s;
    blendDst_ = d;
    glBlendFunc(s, d);
}

void GLVideodevice::depthWrite(bool on) {
    // The requested mask is stored even while the device is not valid. Only the GL call and its
    // cache depend on validity.
    depthWrite_ = on;
    if (!valid_ || depthMask_ == int(on)) return;
    depthMask_ = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLVideodevice::cullFace(int mode) {
    if (!valid_) return;
    // Mode 1 culls back faces and 2 front faces. Any other value turns culling off.
    if (mode != 1 && mode != 2) mode = 0;
    if (cullMode_ == mode) return;
    if (mode == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        // Culling is enabled only when it was off or unknown. Switching between front and back
        // needs only glCullFace.
        if (cullMode_ <= 0) glEnable(GL_CULL_FACE);
        glCullFace(mode == 1 ? GL_BACK : GL_FRONT);
    }
    cullMode_ = mode;
}

void GLVideodevice::setProgram(Program program) {
    const int p = static_cast<int>(program);
    if (p < 0 || p >= kPrograms) return;
    program_ = p;
}

void GLVideodevice::useVariant(int variant) {
    // glUseProgram runs only when the GL name differs from the one last used.
    const GLuint name = programs_[program_][variant].name;
    if (name == usedProgram_) return;
    usedProgram_ = name;
    glUseProgram(name);
}

void GLVideodevice::setTransforms(const float* model, const float* view, const float* projection) {
    const vok::math::Matrix4f m = model ? vok::math::Matrix4f(model) : vok::math::Matrix4f();
    const vok::math::Matrix4f v = view ? vok::math::Matrix4f(view) : vok::math::Matrix4f();
    const vok::math::Matrix4f p = projection ? vok::math::Matrix4f(projection) : vok::math::Matrix4f();
    // In the row-vector convention a vertex goes through model, then view, then projection. A null
    // pointer stands for the default-constructed Matrix4f.
    mvp_ = m * v * p;
    model_ = m;
    normalMatrix(m.m, normal_);
    // Every variant of every program is marked, since each GL program keeps its own uniform
    // values.
    markDirty(DIRTY_TRANSFORM);
}

void GLVideodevice::bindTextureUnit(unsigned unit, GLuint name, GLuint sampler) {
    // When neither the texture nor the sampler changes, the active unit is not switched at all.
    if (unitTexture_[unit] == name && unitSampler_[unit] == sampler) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    if (unitTexture_[unit] != name) glBindTexture(GL_TEXTURE_2D, name);
    if (unitSampler_[unit] != sampler) glBindSampler(unit, sampler);
    // Leaves unit 0 active, so GL_TEXTURE_2D binds made elsewhere on this context act on unit 0.
    glActiveTexture(GL_TEXTURE0);
    unitTexture_[unit] = name;
    unitSampler_[unit] = sampler;
}

void GLVideodevice::bindTexture(unsigned unit, TextureId tex) {
    if (unit >= static_cast<unsigned>(kStages)) return;
    // An unknown or zero id is bound as 0. bound_ keeps the request even while the device is not
    // valid, and prepareDraw reads stage 1 from it.
    auto it = tex != 0 ? textures_.find(tex) : textures_.end();
    if (it == textures_.end()) tex = 0;
    bound_[unit] = tex;
    if (!valid_) return;
    // Id 0 and textures whose desc asks for repeat use sampler slot 1, and the rest use slot 0.
    const bool repeat = tex == 0 || it->second.desc.repeat;
    bindTextureUnit(unit, textureName(tex), samplers_[unit][repeat ? 1 : 0]);
}

void GLVideodevice::setColor(const Float4& rgba) {
    if (color_[0] == rgba[0] && color_[1] == rgba[1] && color_[2] == rgba[2] && color_[3] == rgba[3]) return;
    for (int i = 0; i < 4; ++i) color_[i] = rgba[i];
    markDirty(DIRTY_COLOR);
}

void GLVideodevice::setLights(const DynamicLight* lights, int count, const float ambient[3]) {
    // A null array means no lights, and count is clamped to 0..kMaxDynamicLights, so extra lights
    // are dropped from the end. A null ambient becomes black.
    lightCount_ = lights ? std::clamp(count, 0, kMaxDynamicLights) : 0;
    for (int i = 0; i < lightCount_; ++i) {
        std::memcpy(&lightPos_[i * 3], lights[i].position, sizeof(float) * 3);
        std::memcpy(&lightColor_[i * 3], lights[i].color, sizeof(float) * 3);
        lightRange_[i] = lights[i].range;
    }
    for (int i = 0; i < 3; ++i) ambient_[i] = ambient ? ambient[i] : 0.0f;
    markDirty(DIRTY_LIGHTS);
}

void GLVideodevice::markDirty(unsigned bits) {
    for (auto& program : dirty_)
        for (unsigned& d : program) d |= bits;
}

// Picks and binds the shader variant, uploads its dirty uniforms and points the attributes at
// vertexBuffer. It returns false only for a device that is not valid.
bool GLVideodevice::prepareDraw(GLuint vertexBuffer) {
    if (!valid_) return false;
    // Lights matter only for Lightmapped and Lit. Example: Lightmapped with two lights and nothing
    // on stage 1 picks GL_VARIANT_LIGHTS and GL_VARIANT_VERTEX_LIGHT.
    int variant = 0;
    if (program_ == static_cast<int>(Program::Lightmapped) || program_ == static_cast<int>(Program::Lit)) {
        if (lightCount_ > 0) variant |= GL_VARIANT_LIGHTS;
        if (program_ == static_cast<int>(Program::Lightmapped) && bound_[1] == 0) variant |= GL_VARIANT_VERTEX_LIGHT;
    }
    useVariant(variant);
    const GLProgram& p = programs_[program_][variant];
    // Only the uniforms flagged for this variant are sent. The flags are then cleared, so a later
    // draw with unchanged state uploads nothing.
    unsigned& dirty = dirty_[program_][variant];
    if (dirty & DIRTY_TRANSFORM) {
        // Row-major row-vector matrices read as column-major are their transposes, which is
        // exactly the column-vector form that the shader multiplies with.
        glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp_.m);
        if (p.model >= 0) glUniformMatrix4fv(p.model, 1, GL_FALSE, model_.m);
        if (p.normalMatrix >= 0) glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normal_);
    }
    if (dirty & DIRTY_COLOR) glUniform4fv(p.color, 1, color_);
    // Light arrays go only to variants built with them. Ambient is sent wherever the shader has
    // that uniform.
    if ((dirty & DIRTY_LIGHTS) && (variant & GL_VARIANT_LIGHTS)) {
        glUniform1i(p.lightCount, lightCount_);
        glUniform3fv(p.lightPos, lightCount_, lightPos_);
        glUniform3fv(p.lightColor, lightCount_, lightColor_);
        glUniform1fv(p.lightRange, lightCount_, lightRange_);
    }
    if ((dirty & DIRTY_LIGHTS) && p.ambient >= 0) glUniform3fv(p.ambient, 1, ambient_);
    dirty = 0;
    // attribBuffer_ records which buffer the attribute pointers use, so they are reset only when a
    // draw switches buffers.
    if (attribBuffer_ != vertexBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        setVertexAttributes();
        attribBuffer_ = vertexBuffer;
    }
    return true;
}

bool GLVideodevice::indicesFit(const BufferRec& ib, unsigned first, unsigned count, std::size_t vertices) const {
    if (ib.maxIndex < vertices) return true;
    // When maxIndex is below the vertex count every range fits. Otherwise each block of
    // kIndexBlock indices that the range touches is checked against its own maximum. count is at
    // least 1 here, so last is the block of index first+count-1.
    const std::size_t last = (static_cast<std::size_t>(first) + count - 1) / kIndexBlock;
    for (std::size_t b = first / kIndexBlock; b <= last; ++b)
        if (ib.blockMax[b] >= vertices) return false;
    return true;
}

void GLVideodevice::drawIndexed(Primitive prim, BufferId vertices, BufferId indices,
                                unsigned firstIndex, unsigned indexCount) {
    if (!valid_ || indexCount == 0) return;
    auto vit = buffers_.find(vertices);
    auto iit = buffers_.find(indices);
    if (vit == buffers_.end() || iit == buffers_.end() || vit->second.index || !iit->second.index)
        return;
    const BufferRec& ib = iit->second;
    const std::size_t numIndices = ib.bytes / sizeof(std::uint32_t);
    const std::size_t numVertices = vit->second.bytes / sizeof(Vertex);
    // Written as a subtraction so the sum cannot wrap. Example: with 100 indices, firstIndex 90
    // and indexCount 20 are refused, since 20 > 10.
    if (firstIndex > numIndices || indexCount > numIndices - firstIndex) {
        log("GLVideodevice::drawIndexed", LOG_WARNING) << "index range outside the buffer\n";
        return;
    }
    // An index past the vertex buffer would make the driver read outside it.
    if (!indicesFit(ib, firstIndex, indexCount, numVertices)) {
        log("GLVideodevice::drawIndexed", LOG_WARNING) << "index past the vertex buffer\n";
        return;
    }
    if (!prepareDraw(vertices)) return;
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
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // A fresh store each call: the driver need not wait for earlier draws from it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices,
                 GL_STREAM_DRAW);
    // Clearing the cache makes prepareDraw bind the stream buffer again and reset the attribute
    // pointers.
    attribBuffer_ = 0;
    if (!prepareDraw(streamBuffer_)) return;
    glDrawArrays(primitiveMode(prim), 0, static_cast<GLsizei>(count));
    ++drawCalls_;
}

