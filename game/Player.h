// The player: held inputs from the player commands, the movement model (ground test, friction,
// acceleration, gravity, jump, slide and step moves through the box trace), the jump pad's
// "push", the explosions' "airpush", the field-of-view warp, and a physics box that follows it.
//
// Cost of one think: one ground trace, up to four traces per slide move and two slide moves
// plus two traces for the step try; no allocation.
#pragma once

#include "game/Entity.h"
#include "physkit/physkit.h"
#include "vok/math/Vector3f.h"

// Input bits of Player::inputBits.
enum : int {
    PLAYER_FORWARD = 1, PLAYER_BACK = 2, PLAYER_MOVELEFT = 4, PLAYER_MOVERIGHT = 8,
    PLAYER_ATTACK = 16, PLAYER_JUMP = 32,
};
// Bits of Player::stateFlags.
enum : int { PLAYER_PUSH_PENDING = 1, PLAYER_FOV_WARPING = 64, PLAYER_FOV_EASING = 128 };

class Player : public Entity {
public:
    explicit Player(const EntityServices& services);
    ~Player() override;

    void spawn() override;
    void handleEvent(const vok::base::String& name, Entity* other) override;
    void think() override;

    // The body of every player command: the word of the executing line with its sign.
    void inputCommand();
    void updateFovWarp();

    // Movement (PlayerMove.cpp).
    void groundTrace();
    void applyFriction();
    void move();
    void accelerate(const vok::math::Vector3f& dir, float wishSpeed, float accel);
    void stepSlideMove();
    void slideMove();

    physBody body = nullptr;
    int inputBits = 0;
    int stateFlags = 0;
    int forwardMove = 0;
    int sideMove = 0;
    bool onGround = false;
    vok::math::Vector3f pushVelocity;
    bool noclipOn = false;
    float footstepTimer = 0;
    float jumpSoundTimer = 0;
    vok::math::Vector3f warpNormal;
    float warpDistance = 0;
    float warpLength = 0;
    float warpFov = 90;
    float easeTimer = 0;

private:
    // A trace of the player's box on its own services (bound map, solid brushes).
    float trace(const vok::math::Vector3f& from, const vok::math::Vector3f& to);
    // Posts "touch_model" for a brush model of an entity hit by the last trace.
    void touchHitModel();
};

// The player that the player commands act on; null while there is none.
extern Player* commandPlayer;
// Walking speed (300, or 400 with the speed item) and gravity in units per second (squared).
extern int playerSpeed;
extern float playerGravity;

void playerCommandCallback();
// Removes the part of in that goes into the plane; components within 0.1 of 0 become 0.
void clipVelocity(const vok::math::Vector3f& in, const vok::math::Vector3f& normal, vok::math::Vector3f& out,
                  float overbounce);
