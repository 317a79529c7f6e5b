// The renderer interface. DOT3Renderer is the engine's implementation.
#pragma once

#include "vok/base/RefCounted.h"

namespace vok::scene {

class Camera;
class Q3BSP;
class Simplespace;

class Renderer : public vok::base::BaseMemObj {
public:
    virtual ~Renderer() = default;
    // Draws the map, or a simple scene, from the camera into the current frame.
    virtual void render(Camera* camera, Q3BSP* map) = 0;
    virtual void render(Camera* camera, Simplespace* space) = 0;
    virtual void setMode(int mode) = 0;
    virtual bool drawsWireframe() const = 0;
    virtual void drawWireframe(bool on) = 0;
    virtual bool usesTransparency() const = 0;
    virtual void useTransparency(bool on) = 0;
};

}  // namespace vok::scene
