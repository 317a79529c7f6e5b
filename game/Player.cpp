// Player: the entity the person at the keyboard moves ("Player"); spawns at the last
// "info_player_deathmatch" of the map and keeps a physics box in step with itself.
#include "game/Player.h"

#include <cmath>
#include <sstream>

#include "game/g_classutil.h"
#include "game/g_local.h"
#include "game/physics.h"
#include "shell/angles.h"
#include "shell/cmd.h"
#include "vok/math/Degrees.h"

using vok::base::String;
using vok::math::Vector3f;

// Each Player constructor sets this, and the destructor clears it only while it still names that
// player, so commands reach the most recently constructed player, or none once that one is gone.
Player* commandPlayer = nullptr;
// Shared by every player; think rewrites it each frame from the speed item's key, after the moves
// for that frame have already been computed.
int playerSpeed = 300;
float playerGravity = 800;

// new (std::nothrow) yields null instead of throwing when allocation fails.
Entity* createPlayer(EntityServices* services) { return new (std::nothrow) Player(*services); }

// One callback serves all nine registered commands; inputCommand tells them apart by the first
// argument of the executing line.
void playerCommandCallback() {
    if (commandPlayer)
        commandPlayer->inputCommand();
}

Player::Player(const EntityServices& services) : Entity(services) {
    pushVelocity = Vector3f(0, 0, 0);
    warpNormal = Vector3f(0, 0, 0);
    warpDistance = 0;
    commandPlayer = this;
    classname_ = "player";
    // The callback carries no pointer, so dispatch goes through commandPlayer, set just above.
    for (const char* name : {"+forward", "+back", "+moveright", "+moveleft", "+jump", "+attack", "coords",
                             "noclip", "testbox"})
        this->services.addCommand(name, playerCommandCallback);
    stateFlags = 0;
    // Resets the shared gravity to 800 on every construction.
    playerGravity = 800;
    noclipOn = false;
    // The box runs from the feet (y 0) to 54 up, and is 20 wide in x and z.
    setBounds(Vector3f(-10, 0, -10), Vector3f(10, 54, 10));
    setVelocity(Vector3f(0, 0, 0));
    setOrigin(Vector3f(0, 0, 0));
    setAngles(Vector3f(0, 100, 0));
    inputBits = 0;
    onGround = false;
    footstepTimer = jumpSoundTimer = 0;
    // Stays null until spawn finds a spawn point; think skips the physics box while it is null.
    body = nullptr;
}

// The box is not destroyed here: it stays in the world until the next load or restart destroys
// it, and at shutdown the world is gone before the entities.
Player::~Player() {
    // A newer player may have taken over commandPlayer; only the player it names clears it.
    if (commandPlayer == this)
        commandPlayer = nullptr;
}

void Player::inputCommand() {
    String word = services.argv(0);
    const std::string& w = word.STLstring();
    if (w == "noclip") {
        noclipOn = !noclipOn;
        return;
    }
    if (w == "testbox") {
        PH_SpawnTestBox(origin_ + Vector3f(0, 150, 0));
        return;
    }
    // Only a leading '+' sets a bit, and any other first character clears it. rest drops the first
    // character either way, so "+jump" and "-jump" both map to "jump".
    bool set = !w.empty() && w[0] == '+';
    std::string rest = w.empty() ? std::string() : w.substr(1);
    static const struct { const char* name; int bit; } words[] = {
        {"forward", PLAYER_FORWARD}, {"back", PLAYER_BACK}, {"moveright", PLAYER_MOVERIGHT},
        {"moveleft", PLAYER_MOVELEFT}, {"jump", PLAYER_JUMP}, {"attack", PLAYER_ATTACK},
    };
    bool matched = false;
    for (const auto& entry : words) {
        if (rest == entry.name) {
            inputBits = set ? (inputBits | entry.bit) : (inputBits & ~entry.bit);
            matched = true;
            break;
        }
    }
    // A word outside the table, such as "coords", clears every held bit before being forwarded to
    // input().
    if (!matched)
        inputBits = 0;
    input(word);
}

void Player::think() {
    Entity::think();
    float dt = services.frameTime();
    // Opposite keys cancel: forward and back together give 300 - 300 = 0. The speed is the one the
    // previous think set, because the item key is read only below.
    forwardMove = ((inputBits & PLAYER_FORWARD) ? playerSpeed : 0) - ((inputBits & PLAYER_BACK) ? playerSpeed : 0);
    sideMove = ((inputBits & PLAYER_MOVERIGHT) ? playerSpeed : 0) - ((inputBits & PLAYER_MOVELEFT) ? playerSpeed : 0);
    footstepTimer -= dt;
    jumpSoundTimer -= dt;
    bool fast = false;
    getKeyBool("item_velto", fast);
    playerSpeed = fast ? 400 : 300;
    // Order matters: friction and move read onGround from this trace, and updateFovWarp reads the
    // origin that move leaves.
    groundTrace();
    applyFriction();
    move();
    updateFovWarp();
    angles_.z = 20;
    clearInputs();
    if (body) {
        vok::math::Matrix4f m;
        // The 30-unit lift matches the offset spawn used when creating the body.
        m.setTranslation(Vector3f(origin_.x, origin_.y + 30, origin_.z));
        physSetMatrix(body, m.data());
    }
    services.addTouchCheck(this);
}

void Player::handleEvent(const String& name, Entity*) {
    std::string rest;
    const std::string word = G_FirstWord(name.STLstring(), &rest);
    std::istringstream in(rest);
    if (word == "push") {
        // A push that arrives in the air is dropped; move applies a pending push only if the
        // player is still on the ground.
        if (!onGround)
            return;
        stateFlags |= PLAYER_PUSH_PENDING;
        for (int a = 0; a < 3; ++a) {
            float v;
            // A missing number leaves that pushVelocity component as it was.
            if (in >> v)
                pushVelocity[a] = v;
        }
    } else if (word == "airpush") {
        velocity_ += G_ReadFloat3(rest);
    } else if (word == "fovwarp") {
        float f[6];
        for (float& v : f)
            if (!(in >> v))
                v = 0;
        // The normal points from t toward p, warpDistance places the plane through t along it, and
        // warpLength is the distance between the two points.
        Vector3f p(f[0], f[1], f[2]), t(f[3], f[4], f[5]);
        Vector3f d = p - t;
        warpNormal = d;
        warpNormal.normalize();
        warpDistance = t.dot(warpNormal);
        warpLength = d.length();
        stateFlags |= PLAYER_FOV_WARPING;
    }
}

void Player::updateFovWarp() {
    if (stateFlags & PLAYER_FOV_WARPING) {
        Vector3f a1, a2, a3;
        AnglesToAxes(angles_, a1, a2, a3);
        // b is how squarely the view's first axis faces against the normal, clamped to 0..1.
        float b = -a1.dot(warpNormal);
        b = b < 0 ? 0 : (b > 1 ? 1 : b);
        // s is the player's signed distance beyond the plane through t, positive on p's side.
        float s = warpNormal.dot(origin_) - warpDistance;
        float L = warpLength;
        // The bracket reduces to 1 - s/L, so q = 1 / (1 - b(1 - s/L)). With b = 1 and s = L/2, q =
        // 2 and angle = 2·atan 2 ≈ 2.21 rad. At s = L or b = 0, q = 1 and angle = 2·atan 1.
        float q = 320.0f / (320.0f - b * ((L - s + L) / L - 1.0f) * 320.0f);
        float angle = 2.0f * std::atan(q);
        // Crossing to the far side of t's plane ends the warp and starts a one-second ease back.
        if (s < 0) {
            stateFlags &= ~PLAYER_FOV_WARPING;
            stateFlags |= PLAYER_FOV_EASING;
            easeTimer = 1;
            return;
        }
        if (angle > 2.268928f)
            angle = 2.268928f;
        else if (angle < 0 || std::isnan(angle))  // NaN: a warp whose two points coincide
            angle = 1.5707964f;
        // warpFov keeps the last angle reached while strictly before t's plane, and easing starts
        // from it.
        if (s > 0)
            warpFov = angle * vok::math::kDegreesPerRadian;
        C_SetCvarInt("fov", int(double(angle) * double(vok::math::kDegreesPerRadian)));
    } else if (stateFlags & PLAYER_FOV_EASING) {
        easeTimer -= services.frameTime();
        // The value falls linearly from warpFov at easeTimer 1 to 90 at 0. With warpFov 120 and
        // easeTimer 0.5, f = 105.
        float f = warpFov - (1 - easeTimer) * (warpFov - 90);
        // Once the value drops below 90 it snaps to 90 and easing stops.
        if (f < 90) {
            f = 90;
            stateFlags &= ~PLAYER_FOV_EASING;
        }
        C_SetCvarInt("fov", int(f));
    }
}

void Player::spawn() {
    EntityList found;
    services.findEntities(found, "classname", "info_player_deathmatch");
    // With no spawn point the player keeps origin 0 and a null body.
    if (found.empty())
        return;
    Entity* spot = found.front();
    origin_ = spot->origin();
    angles_ = spot->angles();
    body = PH_CreatePlayerBody(origin_ + Vector3f(0, 30, 0), Vector3f(25, 60, 25));
}
