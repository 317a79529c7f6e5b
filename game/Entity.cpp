// The entity base: keys as text, input words, children, mesh and transform, state as text.
#include "game/Entity.h"

#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <sstream>
#include <vector>

#include "game/g_classutil.h"
#include "shell/angles.h"
#include "shell/sound.h"
#include "vok/audio/Audioserver.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Group.h"
#include "vok/scene/RenderableMesh.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Propertytable.h"

using vok::base::String;
using vok::math::Vector3f;

namespace {

// Every entity's group carries this name. The destructor relies on it to tell adopted child groups
// from other nodes.
const char* const kGroupName = "entity";

// An identity rotation, built as a zero angle about y.
vok::math::Quaternion zeroRotation() {
    vok::math::Quaternion q;
    q.generateFromRotAxisAndAngle(Vector3f(0, 1, 0), 0);
    return q;
}

}  // namespace

// The group exists from construction on, while the mesh node is added only by loadModel.
Entity::Entity(const EntityServices& services_) : classname_("default_entity"), services(services_) {
    group_ = new vok::scene::Group(kGroupName);
}

Entity::~Entity() {
    if (group_) {
        // Groups of adopted children belong to those children, and this group may hang under a
        // parent's: untie both so that each entity deletes only its own group, in any order.
        std::vector<vok::scene::Node*> adopted;
        // Adopted groups are collected first and removed afterwards, so the child list is not
        // changed while it is being walked.
        for (vok::scene::Node* node : group_->children())
            if (node != meshNode_ && node->name() == kGroupName) adopted.push_back(node);
        for (vok::scene::Node* node : adopted) group_->removeChild(node);
        if (group_->parent()) group_->parent()->removeChild(group_);
        delete group_;
        group_ = nullptr;
    }
    // The mesh node that drew with it went with the group.
    if (materials_) materials_->release();
    materials_ = nullptr;
    pendingInputs_.clear();
    children_.clear();
    keyValues_.clear();
}

void Entity::spawn() {}

void Entity::input(String word) {
    // A word twice in a row is kept once, and so is a pair of words repeated back to back
    // ("+attack -attack +attack -attack"): a list that is not taken while the game is paused
    // stays bounded when a held button sends its pair every frame.
    const std::size_t n = pendingInputs_.size();
    // Example: with [+a, -a, +a] and word -a, the second-last is -a and the last equals the
    // third-last (+a). The last is popped, leaving [+a, -a].
    if (n >= 3 && *std::prev(pendingInputs_.end(), 2) == word &&
        pendingInputs_.back() == *std::prev(pendingInputs_.end(), 3))
        pendingInputs_.pop_back();
    else if (n == 0 || pendingInputs_.back() != word)
        pendingInputs_.push_back(word);
    // Every word reaches the children, even one that was not kept here.
    for (Entity* child : children_) child->input(word);
}

void Entity::handleEvent(const String&, Entity*) {}

void Entity::setKey(const String& key, const String& value) {
    // The origin is read as three floats and converted by Q3ToWorld. setOrigin also moves the mesh
    // node.
    if (key == "origin") {
        Vector3f v = G_ReadFloat3(value.STLstring());
        setOrigin(Q3ToWorld(v));
    } else if (key == "angle") {
        std::istringstream in(value.STLstring());
        float yaw = 0;
        // An unreadable yaw becomes 0. Pitch and roll are always reset to 0.
        if (!(in >> yaw)) yaw = 0;
        angles_ = Vector3f(0, yaw, 0);
    } else if (key == "model") {
        const std::string& text = value.STLstring();
        // The first character is skipped, so "*3" sets modelIndex_ to 3. Text that does not parse
        // leaves modelIndex_ as it was.
        std::istringstream in(text.empty() ? std::string() : text.substr(1));
        int index = 0;
        if (in >> index) modelIndex_ = index;
    } else if (key == "targetname") {
        targetname_ = value;
    } else {
        // All other keys are kept as text, "classname" included, while getKey reports classname_
        // for that key.
        keyValues_[key.STLstring()] = value;
    }
}

void Entity::getKey(const String& key, String& out) {
    out = String();
    // "origin" always reads back as empty text.
    if (key == "origin") return;
    if (key == "classname") {
        out = classname_;
    } else if (key == "targetname") {
        out = targetname_;
    } else if (key == "angle") {
        std::ostringstream text;
        text << angles_.y;
        out = text.str();
    } else {
        auto it = keyValues_.find(key.STLstring());
        if (it != keyValues_.end()) out = it->second;
    }
}

void Entity::setKeyInt(const String& key, int value) { setKey(key, String(std::to_string(value))); }

void Entity::getKeyInt(const String& key, int& out) {
    String text;
    getKey(key, text);
    std::istringstream in(text.STLstring());
    int value = 0;
    // out is left unchanged when the text does not parse as an integer.
    if (in >> value) out = value;
}

void Entity::setKeyBool(const String& key, bool value) { setKey(key, value ? "true" : "false"); }

void Entity::getKeyBool(const String& key, bool& out) {
    String text;
    getKey(key, text);
    // Anything other than exactly "true", a missing key included, gives false.
    out = text == "true";
}

void Entity::think() {
    // This keeps the velocity from before this frame. The sound channel started by playSound
    // follows the entity.
    previousVelocity_ = velocity_;
    if (soundChannel_) {
        soundChannel_->position(origin_.x, origin_.y, origin_.z);
        soundChannel_->velocity(velocity_.x, velocity_.y, velocity_.z);
    }
}

void Entity::reserved(int) {}

void Entity::touch(Entity*) {}

// Writes origin and then angles, three numbers per line. readState reads them back in the same
// order.
bool Entity::writeState(std::ostream& out) {
    out << origin_.x << ' ' << origin_.y << ' ' << origin_.z << '\n';
    out << angles_.x << ' ' << angles_.y << ' ' << angles_.z << '\n';
    return true;
}

bool Entity::readState(std::istream& in) {
    in >> origin_.x >> origin_.y >> origin_.z >> angles_.x >> angles_.y >> angles_.z;
    return true;
}

void Entity::setBounds(const Vector3f& mins, const Vector3f& maxs) {
    mins_ = mins;
    maxs_ = maxs;
}

void Entity::getBounds(Vector3f& mins, Vector3f& maxs) const {
    mins = mins_;
    maxs = maxs_;
}

void Entity::setOrigin(const Vector3f& v) {
    origin_ = v;
    transform_.setTranslation(v);
    if (meshNode_) meshNode_->position(origin_);
}

// The rotation comes from angles_ and the translation is origin_ plus modelOffset_, so the mesh
// node is drawn with the model offset.
void Entity::updateTransform() {
    vok::math::Quaternion q(0, 0, 0, 1);
    AnglesToQuaternion(angles_, q);
    transform_.fromQuaternion(q);
    transform_.setTranslation(origin_ + modelOffset_);
    if (meshNode_) meshNode_->extractLocalTransformFrom(transform_);
}

// With a mesh node, the offset is added so that the node and origin_ get the offset position, then
// removed so transform_ keeps the physics translation. Without one, only transform_ changes.
void Entity::setPhysicsTransform(const vok::math::Matrix4f& m) {
    transform_.clone(m);
    if (!meshNode_) return;
    const Vector3f moved = transform_.translation() + modelOffset_;
    transform_.setTranslation(moved);
    origin_ = moved;
    meshNode_->extractLocalTransformFrom(transform_);
    transform_.setTranslation(moved - modelOffset_);
}

// Each call makes a new property table; on a failed load it is released and the old model stays.
void Entity::loadModel(const String& fileName) {
    auto* materials = new vok::video::Propertytable;
    mesh_ = services.loadMesh(fileName, materials);
    if (!mesh_) {
        materials->release();
        return;
    }
    if (!meshNode_) {
        meshNode_ = new vok::scene::RenderableMeshNode("tnode", mesh_);
        meshNode_->position(Vector3f(0, 0, 0));
        meshNode_->rotation(zeroRotation());
        group_->addChild(meshNode_);
        group_->position(origin_);
        group_->rotation(zeroRotation());
    } else {
        meshNode_->renderableMesh(mesh_);
    }
    // The new table goes into slot 0 before the old one is released.
    meshNode_->materialProperties(0, materials);
    if (materials_) materials_->release();
    materials_ = materials;
}

int Entity::addSprite(vok::video::Texture2D* texture, const Vector3f& position, const vok::math::Vector2f& size) {
    // The fixed arguments come from this call; the result is always 0.
    if (spriteCache_ && texture) spriteCache_->addSprite(position, size, texture, 1, 1, 30);
    return 0;
}

int Entity::addSprites(vok::video::Texture2D** textures, unsigned count, unsigned framesPerSecond,
                       const Vector3f& position, const vok::math::Vector2f& size) {
    if (spriteCache_ && textures)
        spriteCache_->addSprites(position, size, textures, count, framesPerSecond, 1, 1, 100, false);
    return 0;
}

vok::audio::Soundchannel* Entity::playSound(vok::audio::Sound* sound) {
    if (!sound) return nullptr;
    // The channel is kept so think() can move it with the entity.
    soundChannel_ = sound->play(0.1f, 0, origin_.data(), velocity_.data(), 0, false);
    return soundChannel_;
}

vok::audio::Soundchannel* Entity::playSound(const SoundRef& sound) { return playSound(sound.get()); }

void Entity::addChild(Entity* child, bool attachGroup) {
    if (!child) return;
    if (attachGroup && group_ && child->group_) group_->addChild(child->group_);
    // Only a repeat of the last child is dropped; an earlier duplicate is added again.
    if (children_.empty() || children_.back() != child) children_.push_back(child);
    child->parentEntity_ = this;
}

// services is dereferenced, so it must not be null. Only allocation failure gives null.
Entity* createEntity(EntityServices* services) {
    try {
        return new Entity(*services);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
