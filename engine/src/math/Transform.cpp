/*
 * Converts between a position-and-quaternion pose and a 4x4 matrix; fromMatrix keeps the
 * translation, normalises each of the upper three rows to strip any scale, and extracts the
 * quaternion from those unit rows.
 */
#include "vok/math/Transform.h"

namespace vok::math {

Matrix4f Transform::matrix() const {
    Matrix4f m;
    m.fromQuaternion(rotation_);
    m.setTranslation(position_);
    return m;
}

void Transform::fromMatrix(const Matrix4f& m) {
    position_ = m.translation();
    // Unit rows leave the rotation; a degenerate block gives none.
    Matrix4f r;
    for (int row = 0; row < 3; ++row) {
        Vector3f axis(m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]);
        float len = axis.length();
        // Also true for a NaN length, so a non-finite row resets the rotation too.
        if (!(len > 0.0f)) {
            rotation_ = Quaternion();
            return;
        }
        axis /= len;
        r.m[row * 4] = axis.x;
        r.m[row * 4 + 1] = axis.y;
        r.m[row * 4 + 2] = axis.z;
    }
    rotation_ = r.toQuaternion();
}

}  // namespace vok::math
