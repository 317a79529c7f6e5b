// A plain node that gathers others: a transform set on it moves everything under it, and it
// deletes its children with itself.
#pragma once

#include "vok/scene/Node.h"

namespace vok::scene {

class Group : public Node {
public:
    explicit Group(const base::String& name) : Node(name) {}
};

}  // namespace vok::scene
