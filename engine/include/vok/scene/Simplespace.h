// A plain scene: a list of renderables drawn without visibility tests (the sky).
#pragma once

#include <algorithm>
#include <vector>

#include "vok/scene/Node.h"

namespace vok::scene {

// Renderables of a scene; the list does not own them.
class Renderablelist {
public:
    void addRenderable(Node* node) {
        if (node && std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) nodes_.push_back(node);
    }
    void removeRenderable(Node* node) { nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end()); }
    const std::vector<Node*>& renderables() const { return nodes_; }

private:
    std::vector<Node*> nodes_;
};

class Simplespace {
public:
    virtual ~Simplespace() = default;
    Renderablelist& renderablelist() { return list_; }
    const Renderablelist& renderablelist() const { return list_; }

private:
    Renderablelist list_;
};

}  // namespace vok::scene
