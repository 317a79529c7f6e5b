// A node's local transform: position and rotation.
#pragma once

#include "vok/math/Matrix4f.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Vector3f.h"

namespace vok::math {

class Transform {
public:
    const Vector3f& position() const { return position_; }
    const Quaternion& rotation() const { return rotation_; }
    void position(const Vector3f& p) { position_ = p; }
    void rotation(const Quaternion& q) { rotation_ = q; }

    // Pose matrix (row-major, row vectors): rotation then translation.
    Matrix4f matrix() const;
    // Takes rotation and position from a pose matrix (scale is dropped).
    void fromMatrix(const Matrix4f& m);

private:
    Vector3f position_;
    Quaternion rotation_;
};

}  // namespace vok::math
