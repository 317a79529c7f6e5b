/*
 * Scene nodes form a tree of raw parent and child pointers in which each node deletes its children
 * when destroyed; a node's local transform composes with its ancestors' as child local times
 * parent, both in worldMatrix and down the render recursion.
 */
#include "vok/scene/Node.h"

#include <algorithm>

namespace vok::scene {

Node::Node(const vok::base::String& name) : name_(name) {}

Node::~Node() {
    // Detaching from the parent first keeps its child list free of this pointer; the children are
    // swapped out so each one sees a null parent and does not call back into a list being walked.
    if (parent_) parent_->removeChild(this);
    std::vector<Node*> children;
    children.swap(children_);
    for (Node* child : children) {
        child->parent_ = nullptr;
        delete child;
    }
}

void Node::rotation(const vok::math::Quaternion& q) { transform_.rotation(q); }

void Node::position(const vok::math::Vector3f& p) { transform_.position(p); }

void Node::position(float x, float y, float z) { transform_.position(vok::math::Vector3f(x, y, z)); }

void Node::extractLocalTransformFrom(const vok::math::Matrix4f& m) { transform_.fromMatrix(m); }

void Node::addChild(Node* child) {
    if (!child || child == this) return;
    // Refuses a child that is already an ancestor of this node.
    for (Node* p = parent_; p; p = p->parent_)
        if (p == child) return;  // would make a cycle
    if (child->parent_) child->parent_->removeChild(child);
    child->parent_ = this;
    children_.push_back(child);
}

void Node::removeChild(Node* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_ = nullptr;
}

vok::math::Matrix4f Node::worldMatrix() const {
    vok::math::Matrix4f m = localMatrix();
    for (const Node* p = parent_; p; p = p->parent_) m = m * p->localMatrix();
    return m;
}

void Node::render(RenderContext& ctx, const vok::math::Matrix4f& world, int pass) {
    for (Node* child : children_) child->render(ctx, child->localMatrix() * world, pass);
}

}  // namespace vok::scene
