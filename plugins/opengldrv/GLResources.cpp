// The video device's textures, buffers and samplers, and the objects made with the context.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/opengldrv/GLVideodevice.h"
#include "vok/base/Log.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

using namespace vok::video;
using vok::base::Float4;
using vok::base::log;
using vok::base::LOG_ERROR;
using vok::base::LOG_WARNING;

namespace {

// Sends levels 1 and up of the bound texture, each the box-filtered half of the one before,
// from level 0. Made here rather than by glGenerateMipmap: the software rasteriser draws them,
// and every frame after such draws ran slower (about a seventh on the map benchmark).
void uploadMipmaps(const unsigned char* level0, unsigned width, unsigned height, bool rgba) {
    // Each side halves with a floor of 1, and the loop stops once both are 1. For example, 5x2
    // gives levels 2x1 and then 1x1.
    const int channels = rgba ? 4 : 1;
    const unsigned char* from = level0;
    // made holds the level that from points at and to the one being built. Swapping them reuses
    // both vectors instead of allocating for every level.
    std::vector<unsigned char> made, to;
    for (GLint level = 1; width > 1 || height > 1; ++level) {
        const unsigned w = std::max(1u, width / 2), h = std::max(1u, height / 2);
        to.resize(std::size_t(w) * h * channels);
        // Stride 0 tells the resizer the rows are tightly packed, matching the GL_UNPACK_ALIGNMENT
        // of 1 set in createResources.
        stbir_resize_uint8_generic(from, int(width), int(height), 0, to.data(), int(w), int(h), 0, channels,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        glTexImage2D(GL_TEXTURE_2D, level, rgba ? GL_RGBA8 : GL_R8, GLsizei(w), GLsizei(h), 0, rgba ? GL_RGBA : GL_RED,
                     GL_UNSIGNED_BYTE, to.data());
        made.swap(to);
        from = made.data();
        width = w;
        height = h;
    }
}

}  // namespace

// Builds only the variants that have meaning. GL_VARIANT_LIGHTS is built only for Lightmapped and
// Lit, and GL_VARIANT_VERTEX_LIGHT only for Lightmapped, so other slots stay unbuilt. Each built
// variant starts with every dirty bit set, so its first draw uploads all uniforms. The first
// failure is logged as program.variant, with the compiler's message, and returns false.
bool GLVideodevice::createResources() {
    for (int p = 0; p < kPrograms; ++p)
        for (int v = 0; v < kVariants; ++v) {
            const bool lit = p == static_cast<int>(Program::Lightmapped) || p == static_cast<int>(Program::Lit);
            if ((v & GL_VARIANT_LIGHTS) && !lit) continue;
            if ((v & GL_VARIANT_VERTEX_LIGHT) && p != static_cast<int>(Program::Lightmapped)) continue;
            std::string error;
            if (!GL_BuildProgram(static_cast<Program>(p), v, programs_[p][v], error)) {
                log("GLVideodevice::init", LOG_ERROR) << "shader program " << p << "." << v << ": " << error << "\n";
                return false;
            }
            dirty_[p][v] = DIRTY_ALL;
        }
    // The VAO stays bound from here on, so attribute pointers and the element binding are recorded
    // in it.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &streamBuffer_);

    const unsigned char white[4] = {255, 255, 255, 255};
    // Rows of any width are taken as packed, so R8 textures of odd width upload and read back
    // without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The white texture stands in for texture 0 and for destroyed textures. A shader sampling such
    // a unit reads 1, so the colours pass through unchanged.
    glGenTextures(1, &whiteTexture_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // With a maximum level of 0 the single texel is complete even under a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    // For each stage, sampler 0 clamps and sampler 1 repeats, and both get the stage's filters.
    // Every unit starts with the white texture and the repeating sampler. unitTexture_ and
    // unitSampler_ record what GL holds there.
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
        unitTexture_[s] = whiteTexture_;
        unitSampler_[s] = samplers_[s][1];
    }
    glActiveTexture(GL_TEXTURE0);

    // Each GL setting is paired with its shadow field, so the two start out equal.
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    depthWrite_ = true;
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    blendOn_ = depthTestOn_ = cullMode_ = 0;
    depthMask_ = 1;
    blendSrc_ = GL_ONE;
    blendDst_ = GL_ZERO;
    program_ = 0;
    useVariant(0);
    attribBuffer_ = 0;
    // glGetError reports the first error raised since errors were last read, so this one check
    // covers all the setup calls above.
    if (glGetError() != GL_NO_ERROR) {
        log("GLVideodevice::init", LOG_ERROR) << "setting up OpenGL objects failed\n";
        return false;
    }
    return true;
}

void GLVideodevice::samplerStageParameter(int stage, int parameter, int value) {
    // Out-of-range stages or parameters are ignored. The value is stored even before the device is
    // valid, and createResources applies it through applySampler.
    if (stage < 0 || stage >= kStages || parameter < 0 || parameter > 2) return;
    samplerParams_[stage][parameter] = value;
    if (valid_) applySampler(stage);
}

void GLVideodevice::applySampler(int stage) {
    // Codes of 2 and above mean linear, lower codes mean nearest. The mip code gives no mipmaps at
    // 0, the nearest level at 1 and a blend of levels at 2 and up. For example, min 2 with mip 1
    // gives GL_LINEAR_MIPMAP_NEAREST.
    const bool linearMin = samplerParams_[stage][SAMPLER_MINFILTER] >= 2;
    const bool linearMag = samplerParams_[stage][SAMPLER_MAGFILTER] >= 2;
    const int mip = samplerParams_[stage][SAMPLER_MIPFILTER];
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (mip == 1) minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip >= 2) minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // Both the clamping and the repeating sampler of the stage get the same filters. Zero names,
    // which exist before the samplers are created, are skipped.
    for (GLuint sampler : samplers_[stage]) {
        if (!sampler) continue;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    }
}

TextureId GLVideodevice::createTexture(const TextureDesc& desc, const void* pixels) {
    if (!valid_) return 0;
    // Errors from earlier calls are dropped so the check below sees only this texture's.
    GL_ClearErrors();
    // Sizes are checked against caps_, which fillCaps reads before the device becomes valid.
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
    // With pixels, the levels are resampled from the caller's data; without them, level 0 has no
    // defined content and GL generates levels from it.
    if (desc.mipmaps && pixels)
        uploadMipmaps(static_cast<const unsigned char*>(pixels), desc.width, desc.height, rgba);
    else if (desc.mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    // Unit 0 returns to the texture draws expect. That is the name GL holds there, or, when that
    // name was destroyed, the texture bound_ asks for or the white one.
    glBindTexture(GL_TEXTURE_2D, unitTexture_[0] == kUnknown ? textureName(bound_[0]) : unitTexture_[0]);
    // The check comes after the rebind, so a refused texture still leaves unit 0 restored.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        log("GLVideodevice::createTexture", LOG_WARNING) << "OpenGL refused the texture\n";
        return 0;
    }
    // The descriptor is kept for the bounds check in updateTexture and the wrap choice in
    // bindTexture.
    textures_[name] = TextureRec{desc};
    return name;
}

void GLVideodevice::updateTexture(TextureId tex, unsigned x, unsigned y, unsigned w, unsigned h,
                                  const void* pixels) {
    if (!valid_ || !pixels || w == 0 || h == 0) return;
    auto it = textures_.find(tex);
    if (it == textures_.end()) return;
    const TextureDesc& d = it->second.desc;
    // Each size is compared with what is left after the offset, so a huge x + w cannot wrap past
    // the check. For example, width 64, x 60 and w 8 are rejected because 8 > 4.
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
    // A mipmapped texture reads back all of level 0 and rebuilds every level, so even a one-texel
    // update costs a pass over the whole texture.
    if (d.mipmaps) {
        std::vector<unsigned char> level0(std::size_t(d.width) * d.height * (rgba ? 4 : 1));
        glGetTexImage(GL_TEXTURE_2D, 0, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, level0.data());
        uploadMipmaps(level0.data(), d.width, d.height, rgba);
    }
    glBindTexture(GL_TEXTURE_2D, unitTexture_[0] == kUnknown ? textureName(bound_[0]) : unitTexture_[0]);
}

// Unknown names are ignored, so destroying the same texture twice does nothing the second time. GL
// deletion happens only while a context exists.
void GLVideodevice::destroyTexture(TextureId tex) {
    auto it = textures_.find(tex);
    if (it == textures_.end()) return;
    textures_.erase(it);
    if (context_) glDeleteTextures(1, &tex);
    // GL may hand the name out again: a unit that held it must be bound anew.
    for (int s = 0; s < kStages; ++s)
        if (unitTexture_[s] == tex) unitTexture_[s] = kUnknown;
    // A stage that still referred to the texture is rebound to 0, which samples the white texture.
    for (int s = 0; s < kStages; ++s)
        if (bound_[s] == tex) bindTexture(static_cast<unsigned>(s), 0);
}

GLuint GLVideodevice::textureName(TextureId tex) const {
    // Both 0 and a name no longer in textures_ map to the white texture, so GL is never handed a
    // deleted name.
    return tex != 0 && textures_.count(tex) ? tex : whiteTexture_;
}

BufferId GLVideodevice::createVertexBuffer(const Vertex* vertices, std::size_t count, bool dynamic) {
    // A count of 0 with null data is allowed and makes an empty buffer.
    if (!valid_ || (count > 0 && !vertices)) return 0;
    GL_ClearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // Clearing attribBuffer_ makes the next prepareDraw bind its vertex buffer and set the
    // attributes again, instead of relying on the GL_ARRAY_BUFFER binding changed here.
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
    GL_ClearErrors();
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
    // One slot per kIndexBlock indices, rounded up. For example, 2 * kIndexBlock + 1 indices give
    // three blocks.
    rec.blockMax.assign((count + kIndexBlock - 1) / kIndexBlock, 0);
    // Fills the block maxima and maxIndex from the uploaded data. With count 0 nothing is read and
    // maxIndex stays 0.
    noteIndices(rec, 0, indices, rec.bytes);
    buffers_[name] = std::move(rec);
    return name;
}

void GLVideodevice::updateBuffer(BufferId buf, std::size_t offsetBytes, const void* data,
                                 std::size_t bytes) {
    if (!valid_ || !data || bytes == 0) return;
    auto it = buffers_.find(buf);
    if (it == buffers_.end()) return;
    BufferRec& rec = it->second;
    // The check is written as a subtraction so that offset plus size cannot overflow past it.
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
    // Only the bytes just written are rescanned, block by block, through noteIndices.
    if (rec.index) noteIndices(rec, offsetBytes, data, bytes);
}

// Walks the written byte range one block at a time, where a block is kIndexBlock indices of 4
// bytes, cutting the last step at the range end. For example, a write of indices 0 through
// kIndexBlock + 1 recomputes block 0 from scratch, while block 1's maximum can only rise.
void GLVideodevice::noteIndices(BufferRec& rec, std::size_t offsetBytes, const void* data, std::size_t bytes) {
    const auto* src = static_cast<const unsigned char*>(data);
    const std::size_t end = offsetBytes + bytes;
    std::size_t at = offsetBytes;
    while (at < end) {
        const std::size_t index = at / 4, block = index / kIndexBlock;
        const std::size_t blockEnd = std::min(end, (block + 1) * kIndexBlock * 4);
        // A block written whole gets its own maximum; one written in part can only grow.
        const bool whole = at == block * kIndexBlock * 4 &&
                           (blockEnd == (block + 1) * kIndexBlock * 4 || blockEnd == rec.bytes);
        std::uint32_t top = whole ? 0 : rec.blockMax[block];
        // An offset or end not on a 4-byte boundary splits an index, so the block takes the
        // largest possible value.
        if (at % 4 || blockEnd % 4) {
            top = ~0u;  // part of an index written: its value is not known here
        } else {
            for (std::size_t k = at; k < blockEnd; k += 4) {
                std::uint32_t v;
                std::memcpy(&v, src + (k - offsetBytes), 4);
                top = std::max(top, v);
            }
        }
        rec.blockMax[block] = top;
        at = blockEnd;
    }
    // Because whole blocks are recomputed, maxIndex can fall as well as rise after a rewrite.
    rec.maxIndex = rec.blockMax.empty() ? 0 : *std::max_element(rec.blockMax.begin(), rec.blockMax.end());
}

void GLVideodevice::destroyBuffer(BufferId buf) {
    // Unknown names are ignored. Dropping attribBuffer_ keeps a reused name from being taken as
    // already set up.
    auto it = buffers_.find(buf);
    if (it == buffers_.end()) return;
    buffers_.erase(it);
    if (context_) glDeleteBuffers(1, &buf);
    if (attribBuffer_ == buf) attribBuffer_ = 0;
}

