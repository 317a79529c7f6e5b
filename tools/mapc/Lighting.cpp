#include "tools/mapc/Lighting.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb_rect_pack.h>

namespace mapc {

namespace {

const int kMaxLuxels = q3::LIGHTMAP_SIZE - 2;  // room for the border

struct Rect {
    int face = 0;  // index into the lit-face list
    int axis = 0, s = 1, t = 2;
    double minS = 0, minT = 0, maxS = 0, maxT = 0, luxel = 16;
    int sizeS = 1, sizeT = 1;
    int page = 0, x = 0, y = 0;  // corner of the bordered rectangle
};

bool segmentHitsBox(const Vec3& a, const Vec3& b, const Bounds& box) {
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 3; ++i) {
        double d = b[i] - a[i];
        if (std::fabs(d) < 1e-12) {
            if (a[i] < box.mins[i] || a[i] > box.maxs[i]) return false;
            continue;
        }
        double u0 = (box.mins[i] - a[i]) / d, u1 = (box.maxs[i] - a[i]) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// True when the segment from a to b passes through the brush; a segment that starts inside or on
// the brush (a sample point in a corner) is not blocked by it.
bool segmentBlocked(const Occluder& o, const Vec3& a, const Vec3& b) {
    if (!segmentHitsBox(a, b, o.bounds)) return false;
    double enter = 0, leave = 1;
    bool startInside = true;
    for (const Plane& p : o.planes) {
        double d1 = p.distanceTo(a), d2 = p.distanceTo(b);
        if (d1 > 0.05) startInside = false;
        if (d1 > 0 && d2 > 0) return false;
        if (d1 <= 0 && d2 <= 0) continue;
        double t = d1 / (d1 - d2);
        if (d1 > d2) enter = std::max(enter, t);
        else leave = std::min(leave, t);
        if (enter >= leave) return false;
    }
    return !startInside;
}

bool boundsOverlap(const Bounds& a, const Bounds& b) {
    for (int i = 0; i < 3; ++i)
        if (a.maxs[i] < b.mins[i] || a.mins[i] > b.maxs[i]) return false;
    return true;
}

// Measures a face: the axis its normal leans on most, its extent along the two others and the
// luxel size that fits the lit texels (with the border) on one page.
Rect measureFace(const LitFace& lf, int index, const LightingSetup& setup) {
    Rect r;
    r.face = index;
    const Vec3& n = lf.plane.normal;
    r.axis = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(n[a]) > std::fabs(n[r.axis])) r.axis = a;
    r.s = r.axis == 0 ? 1 : 0;
    r.t = r.axis == 2 ? 1 : 2;
    r.minS = r.minT = 1e30;
    r.maxS = r.maxT = -1e30;
    for (const Vec3& p : lf.winding) {
        r.minS = std::min(r.minS, p[r.s]);
        r.maxS = std::max(r.maxS, p[r.s]);
        r.minT = std::min(r.minT, p[r.t]);
        r.maxT = std::max(r.maxT, p[r.t]);
    }
    r.luxel = setup.luxelSize > 0.5 ? setup.luxelSize : 16;
    while (true) {
        r.sizeS = static_cast<int>(std::ceil((r.maxS - r.minS) / r.luxel - 1e-6)) + 1;
        r.sizeT = static_cast<int>(std::ceil((r.maxT - r.minT) / r.luxel - 1e-6)) + 1;
        if (r.sizeS <= kMaxLuxels && r.sizeT <= kMaxLuxels) break;
        r.luxel *= 2;
    }
    return r;
}

// Places every bordered rectangle on a page with stb_rect_pack; what does not fit one page goes
// to the next. Returns the number of pages.
int packRects(std::vector<Rect>& rects) {
    std::vector<stbrp_rect> pending(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        pending[i] = stbrp_rect{};
        pending[i].id = static_cast<int>(i);
        pending[i].w = rects[i].sizeS + 2;
        pending[i].h = rects[i].sizeT + 2;
    }
    std::vector<stbrp_node> nodes(q3::LIGHTMAP_SIZE);
    int pages = 0;
    while (!pending.empty()) {
        stbrp_context context;
        stbrp_init_target(&context, q3::LIGHTMAP_SIZE, q3::LIGHTMAP_SIZE, nodes.data(), static_cast<int>(nodes.size()));
        stbrp_pack_rects(&context, pending.data(), static_cast<int>(pending.size()));
        std::vector<stbrp_rect> rest;
        for (const stbrp_rect& p : pending) {
            if (!p.was_packed) {
                rest.push_back(p);
                continue;
            }
            Rect& r = rects[p.id];
            r.page = pages;
            r.x = p.x;
            r.y = p.y;
        }
        // Every rectangle fits an empty page (measureFace keeps it below kMaxLuxels).
        assert(rest.size() < pending.size());
        pending.swap(rest);
        ++pages;
    }
    return pages;
}

// The point of the face's plane at (s, t) on its rectangle's axes.
Vec3 pointOnFace(const Rect& r, const Plane& plane, double s, double t) {
    const Vec3& n = plane.normal;
    Vec3 p;
    p[r.s] = s;
    p[r.t] = t;
    p[r.axis] = (plane.dist - n[r.s] * s - n[r.t] * t) / n[r.axis];
    return p;
}

// The face's lm fields and the lightmap coordinates of its vertices.
void placeFace(const Rect& r, const LitFace& lf, BspData& out) {
    BspFace& face = out.faces[lf.face];
    const Vec3& n = lf.plane.normal;
    face.lm_index = r.page;
    face.lm_start[0] = r.x + 1;
    face.lm_start[1] = r.y + 1;
    face.lm_size[0] = r.sizeS;
    face.lm_size[1] = r.sizeT;
    Vec3 origin = pointOnFace(r, lf.plane, r.minS, r.minT);
    Vec3 vs, vt;
    vs[r.s] = 1;
    vs[r.axis] = -n[r.s] / n[r.axis];
    vt[r.t] = 1;
    vt[r.axis] = -n[r.t] / n[r.axis];
    for (int a = 0; a < 3; ++a) {
        face.lm_origin[a] = static_cast<float>(origin[a]);
        face.lm_vecs[0][a] = static_cast<float>(vs[a]);
        face.lm_vecs[1][a] = static_cast<float>(vt[a]);
    }
    for (int v = 0; v < face.n_vertexes; ++v) {
        BspVertex& vert = out.vertices[face.vertex + v];
        double s = vert.position[r.s], t = vert.position[r.t];
        vert.texcoord[1][0] = static_cast<float>((r.x + 1 + (s - r.minS) / r.luxel + 0.5) / q3::LIGHTMAP_SIZE);
        vert.texcoord[1][1] = static_cast<float>((r.y + 1 + (t - r.minT) / r.luxel + 0.5) / q3::LIGHTMAP_SIZE);
    }
}

Bounds windingBounds(const Winding& winding) {
    Bounds b{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
    for (const Vec3& p : winding)
        for (int a = 0; a < 3; ++a) {
            b.mins[a] = std::min(b.mins[a], p[a]);
            b.maxs[a] = std::max(b.maxs[a], p[a]);
        }
    return b;
}

// Whether the light can reach some point of the face: in front of it and near enough.
bool lightReaches(const PointLight& light, const LitFace& lf, const Bounds& fb) {
    if (light.intensity <= 0 || lf.plane.distanceTo(light.origin) <= 0) return false;
    double gap = 0;
    for (int a = 0; a < 3; ++a) {
        double g = std::max({fb.mins[a] - light.origin[a], 0.0, light.origin[a] - fb.maxs[a]});
        gap += g * g;
    }
    return std::sqrt(gap) < light.intensity;
}

// The solid brushes whose bounds meet the box around the face and the light.
void blockersBetween(const Bounds& fb, const PointLight& light, const std::vector<Occluder>& occluders,
                     std::vector<const Occluder*>& blockers) {
    blockers.clear();
    Bounds span = fb;
    for (int a = 0; a < 3; ++a) {
        span.mins[a] = std::min(span.mins[a], light.origin[a]) - 1;
        span.maxs[a] = std::max(span.maxs[a], light.origin[a]) + 1;
    }
    for (const Occluder& o : occluders)
        if (boundsOverlap(o.bounds, span)) blockers.push_back(&o);
}

// Adds one light's linear fall-off, times the cosine, to every texel it reaches unblocked.
void addLight(const Rect& r, const LitFace& lf, const PointLight& light, const std::vector<const Occluder*>& blockers,
              std::vector<double>& texels) {
    const Vec3& n = lf.plane.normal;
    for (int i = 0; i < r.sizeT; ++i) {
        for (int j = 0; j < r.sizeS; ++j) {
            Vec3 p = pointOnFace(r, lf.plane, std::min(r.minS + j * r.luxel, r.maxS), std::min(r.minT + i * r.luxel, r.maxT));
            Vec3 toLight = light.origin - p;
            double dist = MAPC_Length(toLight);
            if (dist >= light.intensity || dist < 1e-6) continue;
            double cosine = MAPC_Dot(n, toLight) / dist;
            if (cosine <= 0) continue;
            Vec3 start = p + n * 0.25;
            bool blocked = false;
            for (const Occluder* o : blockers)
                if (segmentBlocked(*o, start, light.origin)) {
                    blocked = true;
                    break;
                }
            if (blocked) continue;
            double add = (light.intensity - dist) * cosine;
            double* texel = &texels[(static_cast<size_t>(i) * r.sizeS + j) * 3];
            for (int c = 0; c < 3; ++c) texel[c] += add * light.color[c];
        }
    }
}

// Copies the texels into their page, the border repeating the edge texels.
void copyToPage(const Rect& r, const std::vector<double>& texels, std::uint8_t* page) {
    for (int i = -1; i <= r.sizeT; ++i) {
        int si = std::clamp(i, 0, r.sizeT - 1);
        for (int j = -1; j <= r.sizeS; ++j) {
            int sj = std::clamp(j, 0, r.sizeS - 1);
            const double* texel = &texels[(static_cast<size_t>(si) * r.sizeS + sj) * 3];
            std::uint8_t* dst = page + ((static_cast<size_t>(r.y + 1 + i) * q3::LIGHTMAP_SIZE) + (r.x + 1 + j)) * 3;
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>(std::lround(std::clamp(texel[c], 0.0, 255.0)));
        }
    }
}

}  // namespace

void MAPC_BuildLightmaps(const std::vector<LitFace>& faces, const std::vector<PointLight>& lights,
                         const std::vector<Occluder>& occluders, const LightingSetup& setup, BspData& out) {
    std::vector<Rect> rects;
    for (size_t i = 0; i < faces.size(); ++i) rects.push_back(measureFace(faces[i], static_cast<int>(i), setup));
    const int pages = packRects(rects);
    out.lightmaps.assign(sizeof(q3::RawLightmap) * pages, 0);

    std::vector<double> texels;
    std::vector<const Occluder*> blockers;
    for (const Rect& r : rects) {
        const LitFace& lf = faces[r.face];
        placeFace(r, lf, out);
        const Bounds fb = windingBounds(lf.winding);
        texels.assign(static_cast<size_t>(r.sizeS) * r.sizeT * 3, setup.ambient);
        for (const PointLight& light : lights) {
            if (!lightReaches(light, lf, fb)) continue;
            blockers.clear();
            if (setup.shadows) blockersBetween(fb, light, occluders, blockers);
            addLight(r, lf, light, blockers, texels);
        }
        copyToPage(r, texels, out.lightmaps.data() + sizeof(q3::RawLightmap) * r.page);
    }
}

}  // namespace mapc
