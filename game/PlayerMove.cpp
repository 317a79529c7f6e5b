// The player's movement model: ground test, friction, ground, air and noclip acceleration,
// gravity, jump, jump-pad push, and the slide move with its step-up try, all through the box
// trace on the player's own services.
#include <algorithm>
#include <cmath>

#include "game/Player.h"
#include "game/g_local.h"
#include "vok/math/Quaternion.h"
#include "vok/scene/Node.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Quaternion;
using vok::math::Vector3f;

namespace {

// This is the tallest ledge stepSlideMove climbs: it retries the move from this far up, then
// traces the same distance back down.
const float kStepHeight = 18;
// A step landing whose plane normal y is below this counts as too steep, and the plain slide is
// kept.
const float kMinStepNormalY = 0.7f;
// Slightly above 1, so clipVelocity leaves the result moving a little away from the plane rather
// than exactly along it.
const float kOverbounce = 1.01f;
// Scales both moves when forward and side are held together: 300 each becomes about 212.16, and
// the combined wish length stays about 300.
const float kDiagonalFactor = 0.7072136f;
// This is the number of traces per slideMove call. A move still blocked after four keeps the
// origin and velocity the last pass left.
const int kSlideTraces = 4;
// Planes met beyond five since the last progress are not stored; clipping uses only the stored
// ones.
const int kMaxSlidePlanes = 5;

}  // namespace

// in and out may be the same vector, because backoff is computed first and each component is read
// before it is written. Example: (0, -100, 50) on normal (0, 1, 0) with 1.01 gives backoff -101
// and out (0, 1, 50).
void clipVelocity(const Vector3f& in, const Vector3f& normal, Vector3f& out, float overbounce) {
    float backoff = in.dot(normal) * overbounce;
    for (int a = 0; a < 3; ++a) {
        float v = in[a] - normal[a] * backoff;
        out[a] = (v > -0.1f && v < 0.1f) ? 0.0f : v;
    }
}

float Player::trace(const Vector3f& from, const Vector3f& to) {
    // Returns the fraction of the way covered, where 1 means nothing was hit. The end position and
    // hit plane are read back from services afterwards.
    return services.traceBox(from, to, mins_, maxs_, nullptr, vok::scene::CONTENTS_SOLID);
}

void Player::touchHitModel() {
    int m = services.traceHitModel();
    // Model numbers -1 and 0 post nothing.
    if (m != -1 && m != 0)
        services.postEvent(this, "touch_model", m, nullptr);
}

void Player::groundTrace() {
    // A one-unit probe downward: any hit that reports a plane counts as ground, whatever its
    // slope.
    float f = trace(origin_, origin_ - Vector3f(0, 1, 0));
    touchHitModel();
    onGround = f < 1 && services.traceHitPlane() != nullptr;
}

void Player::applyFriction() {
    float speed = velocity_.length();
    // Near-still velocity is left alone, which also keeps the division below away from a speed
    // near 0.
    if (speed < 1)
        return;
    float drop = 0;
    if (onGround)
        drop = services.frameTime() * std::max(speed, 100.0f) * 6;
    float newSpeed = speed - drop;
    if (newSpeed < 0)
        newSpeed = 0;
    velocity_ *= newSpeed / speed;
}

void Player::accelerate(const Vector3f& dir, float wishSpeed, float accel) {
    // Only the shortfall along dir is added, so speed already past wishSpeed in that direction is
    // never cut. With wishSpeed 300, accel 10 and dt 0.01 the step is 30; at 290 along dir only 10
    // is added.
    float add = wishSpeed - velocity_.dot(dir);
    if (add <= 0)
        return;
    float accelSpeed = services.frameTime() * wishSpeed * accel;
    if (accelSpeed > add)
        accelSpeed = add;
    velocity_ += dir * accelSpeed;
}

void Player::move() {
    float dt = services.frameTime();
    Vector3f F(0, 0, 1), R(1, 0, 0);
    // Without a view node, forward is +z and right is +x.
    if (viewNode_) {
        Quaternion inverse = viewNode_->transform().rotation().inverted();
        F = inverse.rotateVector(F);
        R = inverse.rotateVector(R);
    }
    // Outside noclip the directions are flattened, so looking up or down does not change walking
    // speed.
    if (!noclipOn)
        F.y = R.y = 0;
    F.normalize();
    R.normalize();
    float fwd = float(forwardMove), side = float(sideMove);
    if (std::fabs(fwd) >= 0.9f && std::fabs(side) >= 0.9f) {
        fwd *= kDiagonalFactor;
        side *= kDiagonalFactor;
    }
    Vector3f wish = R * side + F * fwd;
    float wishSpeed = wish.length();
    Vector3f wishDir = wish;
    wishDir.normalize();

    // Noclip drops all momentum and moves the origin by dt * wishSpeed along the wish direction,
    // with no trace, so the player passes through brushes.
    if (noclipOn) {
        velocity_ = Vector3f(0, 0, 0);
        accelerate(wishDir, wishSpeed, 1);
        origin_ += velocity_;
        return;
    }
    if (onGround) {
        // Vertical speed is zeroed on the ground; gravity is added only while airborne.
        velocity_.y = 0;
        accelerate(wishDir, wishSpeed, 10);
        if (footstepTimer < 0 && velocity_.length() > 100) {
            footstepTimer = 0.3f;
            services.executeCommand("s_play varuredir/sound/player/footsteps/step1.wav");
        }
    } else {
        accelerate(wishDir, wishSpeed, 1);
        velocity_.y -= dt * playerGravity;
    }
    if ((inputBits & PLAYER_JUMP) && onGround) {
        // The jump bit is consumed, so holding the key jumps once until another +jump sets the bit
        // again.
        inputBits &= ~PLAYER_JUMP;
        velocity_.y = 270;
        if (jumpSoundTimer < 0) {
            jumpSoundTimer = 0.2f;
            services.executeCommand("s_play varuredir/sound/player/doom/jump1.wav");
        }
    }
    if (stateFlags & PLAYER_PUSH_PENDING) {
        stateFlags &= ~PLAYER_PUSH_PENDING;
        // A push replaces the whole velocity, including a jump made this frame, and only if the
        // player is still on the ground.
        if (onGround)
            velocity_ = pushVelocity;
    }
    stepSlideMove();
}

void Player::slideMove() {
    float timeLeft = services.frameTime();
    Vector3f primal = velocity_;
    Vector3f planes[kMaxSlidePlanes];
    int numPlanes = 0;
    for (int n = 0; n < kSlideTraces; ++n) {
        float f = trace(origin_, origin_ + velocity_ * timeLeft);
        touchHitModel();
        // Any progress moves the origin to the trace end and forgets earlier planes, so only
        // planes touched without moving are combined.
        if (f > 0) {
            origin_ = services.traceEndPos();
            numPlanes = 0;
        }
        if (f == 1)
            return;
        // Remaining time shrinks by the covered fraction: f = 0.25 of 0.02 s leaves 0.015 s.
        timeLeft -= timeLeft * f;
        const vok::math::Plane* hit = services.traceHitPlane();
        if (!hit)
            continue;
        if (numPlanes < kMaxSlidePlanes)
            planes[numPlanes++] = hit->normal;
        bool accepted = false;
        // Each candidate plane clips the current velocity in turn, so the clips accumulate. A
        // result is accepted once it no longer runs into any other stored plane.
        for (int i = 0; i < numPlanes && !accepted; ++i) {
            clipVelocity(velocity_, planes[i], velocity_, kOverbounce);
            accepted = true;
            for (int j = 0; j < numPlanes; ++j)
                if (j != i && velocity_.dot(planes[j]) < 0) {
                    accepted = false;
                    break;
                }
        }
        if (!accepted) {
            // When blocked by exactly two planes, the velocity is projected onto their crease, the
            // cross product of the normals; any other count stops the player.
            if (numPlanes != 2) {
                velocity_ = Vector3f(0, 0, 0);
                return;
            }
            Vector3f dir = planes[0].cross(planes[1]);
            velocity_ = dir * dir.dot(velocity_);
        }
        // A velocity turned back against the one the frame started with is zeroed.
        if (velocity_.dot(primal) <= 0) {
            velocity_ = Vector3f(0, 0, 0);
            return;
        }
    }
}

void Player::stepSlideMove() {
    Vector3f startOrigin = origin_, startVelocity = velocity_;
    slideMove();
    Vector3f downOrigin = origin_, downVelocity = velocity_;

    Vector3f up = startOrigin + Vector3f(0, kStepHeight, 0);
    // A zero-length trace at the raised start only tests whether the box fits there; if it does
    // not, the plain slide result stands.
    trace(up, up);
    if (services.traceEndInSolid())
        return;
    origin_ = up;
    velocity_ = startVelocity;
    slideMove();

    // Settles back down by up to the step height, and the end position is kept only if it is not
    // inside a solid.
    trace(origin_, origin_ - Vector3f(0, kStepHeight, 0));
    const vok::math::Plane* hit = services.traceHitPlane();
    bool downHasPlane = hit != nullptr;
    float downNormalY = hit ? hit->normal.y : 0;
    if (!services.traceEndInSolid())
        origin_ = services.traceEndPos();

    auto horizontal = [&](const Vector3f& p) {
        float dx = p.x - startOrigin.x, dz = p.z - startOrigin.z;
        return dx * dx + dz * dz;
    };
    float downDist = horizontal(downOrigin), upDist = horizontal(origin_);
    // Squared horizontal distances from the start decide, and the step try wins ties. For example,
    // a 16-unit stair stops the plain slide at the riser, while the raised slide clears it and
    // comes down 2 units onto the tread.
    if (upDist < downDist) {
        origin_ = downOrigin;
        velocity_ = downVelocity;
        return;
    }
    if (downHasPlane && downNormalY < kMinStepNormalY) {
        origin_ = downOrigin;
        velocity_ = downVelocity;
        return;
    }
    // The step result keeps the plain slide's vertical speed, so the lift and drop do not change
    // falling or jumping.
    velocity_.y = downVelocity.y;
}
