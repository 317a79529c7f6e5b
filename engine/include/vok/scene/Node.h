// Scene nodes: a local transform (position and rotation) under a parent. A node owns its
// children and deletes them with itself. Drawable nodes (mesh nodes, sprite caches) override
// render(); the base draws its children.
#pragma once

#include <vector>

#include "vok/base/RefCounted.h"
#include "vok/base/String.h"
#include "vok/math/Matrix4f.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Transform.h"
#include "vok/math/Vector3f.h"

namespace vok::scene {

struct RenderContext;

class Node : public vok::base::ManagedMemObj {
public:
    explicit Node(const vok::base::String& name);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual bool isValid() const { return true; }
    virtual void rotation(const vok::math::Quaternion& q);
    virtual void position(const vok::math::Vector3f& p);
    virtual void position(float x, float y, float z);
    // Takes rotation and position from a pose matrix (row-major, translation in 12..14).
    virtual void extractLocalTransformFrom(const vok::math::Matrix4f& m);
    // Takes ownership; a child already under another parent is moved here.
    virtual void addChild(Node* child);
    // Releases ownership without deleting.
    virtual void removeChild(Node* child);

    vok::math::Transform& transform() { return transform_; }
    const vok::math::Transform& transform() const { return transform_; }
    vok::math::Matrix4f localMatrix() const { return transform_.matrix(); }
    // Local matrix combined with every parent's (row vectors: local * parent * ...).
    vok::math::Matrix4f worldMatrix() const;

    Node* parent() const { return parent_; }
    const std::vector<Node*>& children() const { return children_; }
    const vok::base::String& name() const { return name_; }

    // Draws this node for one pass with its world matrix; the base draws the children.
    virtual void render(RenderContext& ctx, const vok::math::Matrix4f& world, int pass);

private:
    vok::base::String name_;
    vok::math::Transform transform_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
};

}  // namespace vok::scene
