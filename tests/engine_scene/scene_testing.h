// A recording device that also keeps what the scene tests look at: the model matrix, the
// depth-write state and the lights of every draw.
#pragma once

#include <array>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/math/Matrix4f.h"
#include "vok/scene/RenderContext.h"
#include "vok/video/Texture2D.h"

class SceneDevice : public RecordingVideodevice {
public:
    struct Extra {
        std::array<float, 16> model;
        bool depthWrite;
        int lightCount;
        std::array<float, 3> ambient;
    };
    std::vector<Extra> extras;  // one per entry of draws

    void setTransforms(const float* model, const float* view, const float* projection) override {
        std::copy(model, model + 16, model_.begin());
        RecordingVideodevice::setTransforms(model, view, projection);
    }
    void setLights(const vok::video::DynamicLight* lights, int count, const float ambient[3]) override {
        lightCount_ = count;
        ambient_ = {ambient[0], ambient[1], ambient[2]};
        RecordingVideodevice::setLights(lights, count, ambient);
    }
    void drawIndexed(vok::video::Primitive prim, vok::video::BufferId vb, vok::video::BufferId ib,
                     unsigned first, unsigned count) override {
        note();
        RecordingVideodevice::drawIndexed(prim, vb, ib, first, count);
    }
    void drawUserPrimitives(vok::video::Primitive prim, const vok::video::Vertex* v, unsigned count) override {
        note();
        RecordingVideodevice::drawUserPrimitives(prim, v, count);
    }
    void resetAll() {
        reset();
        extras.clear();
    }

private:
    void note() { extras.push_back({model_, depthWriteOn, lightCount_, ambient_}); }
    std::array<float, 16> model_{};
    int lightCount_ = -1;
    std::array<float, 3> ambient_{};
};

// A context as the renderer hands it over: camera at the origin looking down +z.
inline vok::scene::RenderContext makeContext(vok::video::Videodevice& device) {
    vok::scene::RenderContext ctx;
    ctx.device = &device;
    ctx.cameraRight = {1, 0, 0};
    ctx.cameraUp = {0, 1, 0};
    ctx.cameraForward = {0, 0, 1};
    return ctx;
}

// A 2x2 texture on the device (the caller deletes it).
inline vok::video::Texture2D* makeTexture(vok::video::Videodevice& device, const char* name) {
    const unsigned char pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255};
    vok::video::TextureDesc desc;
    desc.width = desc.height = 2;
    return vok::video::Texture2D::create(device, name, desc, pixels);
}

inline vok::math::Vector3f modelPoint(const std::array<float, 16>& m, const vok::math::Vector3f& p) {
    return vok::math::Matrix4f(m.data()).transformPoint(p);
}
