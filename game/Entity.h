// The base of everything a map places or the game spawns: the player, lights, props, pick-ups,
// launchers, projectiles, triggers, spawn points and plain target points ("target_position").
//
// An entity holds its box, position, velocity, angles (hundredths of a radian), a transform for
// its mesh, free key/value pairs, child entities (not owned), pending input words, its scene
// group (owned) and its own copy of the services, so every entity has its own trace state.
// Keys travel as text both ways: setKeyInt/setKeyBool store decimal text and "true"/"false";
// getKeyInt leaves the caller's value alone when the text is no number.
//
// Cost: key reads and writes are one map look-up and a string copy; input() walks the children.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>

#include "game/EntityServices.h"
#include "vok/base/String.h"
#include "vok/math/Matrix4f.h"
#include "vok/math/Vector3f.h"

namespace vok::audio { class Sound; class Soundchannel; }
namespace vok::scene { class Node; class Group; class RenderableMesh; class RenderableMeshNode; class Spritecache; }
namespace vok::video { class Propertytable; class Texture2D; }
namespace vok::math { struct Vector2f; }
class SoundRef;

class Entity {
public:
    explicit Entity(const EntityServices& services);
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // The virtual operations, in slot order.
    virtual ~Entity();
    virtual void spawn();
    virtual void input(vok::base::String word);
    virtual void handleEvent(const vok::base::String& name, Entity* other);
    virtual void setKey(const vok::base::String& key, const vok::base::String& value);
    virtual void getKey(const vok::base::String& key, vok::base::String& out);
    virtual void setKeyInt(const vok::base::String& key, int value);
    virtual void getKeyInt(const vok::base::String& key, int& out);
    virtual void setKeyBool(const vok::base::String& key, bool value);
    virtual void getKeyBool(const vok::base::String& key, bool& out);
    virtual void think();
    virtual void reserved(int argument);
    virtual void touch(Entity* other);
    virtual bool writeState(std::ostream& out);
    virtual bool readState(std::istream& in);

    void setBounds(const vok::math::Vector3f& mins, const vok::math::Vector3f& maxs);
    void getBounds(vok::math::Vector3f& mins, vok::math::Vector3f& maxs) const;
    void setModelOffset(const vok::math::Vector3f& offset) { modelOffset_ = offset; }
    void setVelocity(const vok::math::Vector3f& v) { velocity_ = v; }
    void setAngles(const vok::math::Vector3f& a) { angles_ = a; }
    void setViewNode(vok::scene::Node* node) { viewNode_ = node; }
    vok::scene::Node* viewNode() const { return viewNode_; }
    void setNumber(int n) { number_ = n; }
    int number() const { return number_; }

    vok::math::Vector3f& origin() { return origin_; }
    vok::math::Vector3f& modelOffset() { return modelOffset_; }
    vok::math::Vector3f& velocity() { return velocity_; }
    vok::math::Vector3f& previousVelocity() { return previousVelocity_; }
    vok::math::Vector3f& angles() { return angles_; }
    vok::math::Matrix4f& transform() { return transform_; }
    vok::base::String& classname() { return classname_; }
    const vok::base::String& targetname() const { return targetname_; }
    int modelIndex() const { return modelIndex_; }
    vok::scene::RenderableMeshNode* meshNode() const { return meshNode_; }
    vok::scene::RenderableMesh* mesh() const { return mesh_; }
    vok::scene::Spritecache* spriteCache() const { return spriteCache_; }
    vok::scene::Group* group() const { return group_; }
    vok::audio::Soundchannel* soundChannel() const { return soundChannel_; }
    Entity* parentEntity() const { return parentEntity_; }
    const std::list<Entity*>& children() const { return children_; }
    const std::list<vok::base::String>& pendingInputs() const { return pendingInputs_; }
    const std::map<std::string, vok::base::String>& keyValues() const { return keyValues_; }

    // Keeps origin, transform and the mesh node together.
    void setOrigin(const vok::math::Vector3f& v);
    void setPhysicsTransform(const vok::math::Matrix4f& m);
    void updateTransform();

    // A mesh from an OBJ file through the services (a cube when the file is missing), drawn
    // with a material table of the entity's own that replaces the one of an earlier call.
    void loadModel(const vok::base::String& fileName);
    int addSprite(vok::video::Texture2D* texture, const vok::math::Vector3f& position,
                  const vok::math::Vector2f& size);
    int addSprites(vok::video::Texture2D** textures, unsigned count, unsigned framesPerSecond,
                   const vok::math::Vector3f& position, const vok::math::Vector2f& size);
    // Plays at the entity; the channel replaces soundChannel. Null sound: nothing.
    vok::audio::Soundchannel* playSound(vok::audio::Sound* sound);
    vok::audio::Soundchannel* playSound(const SoundRef& sound);
    void addChild(Entity* child, bool attachGroup);
    void clearInputs() { pendingInputs_.clear(); }

protected:
    int number_ = 0;
    vok::base::String classname_;
    vok::base::String targetname_;
    vok::scene::Node* viewNode_ = nullptr;
    int modelIndex_ = -1;
    vok::math::Vector3f mins_, maxs_;
    vok::math::Vector3f origin_;
    vok::math::Vector3f modelOffset_;
    vok::math::Vector3f velocity_;
    vok::math::Vector3f previousVelocity_;
    vok::math::Vector3f angles_;
    vok::math::Matrix4f transform_;
    std::map<std::string, vok::base::String> keyValues_;
    std::list<Entity*> children_;
    std::list<vok::base::String> pendingInputs_;
    Entity* parentEntity_ = nullptr;
    vok::scene::Spritecache* spriteCache_ = nullptr;
    vok::scene::RenderableMeshNode* meshNode_ = nullptr;
    vok::scene::RenderableMesh* mesh_ = nullptr;
    vok::video::Propertytable* materials_ = nullptr;  // the mesh node's; one reference, owned
    vok::scene::Group* group_ = nullptr;
    vok::audio::Soundchannel* soundChannel_ = nullptr;

public:
    // The entity's own services copy; its traces run on it.
    EntityServices services;
};

// The factory of "target_position": a plain Entity; null when allocation fails.
Entity* createEntity(EntityServices* services);
