// Tolerant comparisons for the maths tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "vok/math/Matrix4f.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Vector3f.h"

namespace mathtest {

// Absolute tolerance for each component of vectors and quaternions. The matrix overload defaults
// to the looser 1e-4.
constexpr float kEps = 1e-5f;
constexpr float kPi = 3.14159265358979f;

// Returning AssertionResult lets EXPECT_TRUE print both vectors on failure. Each component must
// lie within eps, with the bound included.
inline ::testing::AssertionResult near(const vok::math::Vector3f& a, const vok::math::Vector3f& b,
                                       float eps = kEps) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult near(const vok::math::Quaternion& a, const vok::math::Quaternion& b,
                                       float eps = kEps) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps &&
        std::fabs(a.w - b.w) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// q and -q are the same rotation.
inline ::testing::AssertionResult sameRotation(const vok::math::Quaternion& a, const vok::math::Quaternion& b) {
    // Accepts b or its negation. On failure it reruns near(a, b) so the message shows b as passed
    // in.
    if (near(a, b) || near(a, vok::math::Quaternion(-b.x, -b.y, -b.z, -b.w))) return ::testing::AssertionSuccess();
    return near(a, b);
}

// Walks the 16 elements of m in storage order and reports only the first one out of tolerance.
inline ::testing::AssertionResult near(const vok::math::Matrix4f& a, const vok::math::Matrix4f& b,
                                       float eps = 1e-4f) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > eps)
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    return ::testing::AssertionSuccess();
}

}  // namespace mathtest
