#!/usr/bin/env python3
"""Renders the Mars sky box: six faces BASE_dn/_up/_bk/_ft/_lf/_rt.tga.

Every pixel is shaded from its view direction alone, so faces that share an edge agree along it
and the box shows no seams. Faces follow the Quake III sky box layout, in map axes (z up); for
a pixel at column u and row v, both running from -1 to 1 (left to right, top to bottom), the
view direction is:

    rt (+x): ( 1, -u, -v)     bk (-x): (-1,  u, -v)
    lf (+y): ( u,  1, -v)     ft (-y): (-u, -1, -v)
    up (+z): ( v, -u,  1)     dn (-z): (-v, -u, -1)

usage: gensky.py BASE [SIZE]     e.g. gensky.py out/env/mars/mars 256
"""
import functools
import math
import os
import struct
import sys

FACES = {
    "rt": lambda u, v: (1.0, -u, -v),
    "bk": lambda u, v: (-1.0, u, -v),
    "lf": lambda u, v: (u, 1.0, -v),
    "ft": lambda u, v: (-u, -1.0, -v),
    "up": lambda u, v: (v, -u, 1.0),
    "dn": lambda u, v: (-v, -u, -1.0),
}

# The sun: low over the -y horizon, so that it lies well inside the ft face.
SUN = (0.15, -0.93, 0.33)


@functools.lru_cache(maxsize=None)
def _hash(ix, iy, iz):
    h = (ix * 374761393 + iy * 668265263 + iz * 1274126177) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def _noise(x, y, z):
    """Smooth value noise in [0, 1] over 3D space."""
    ix, iy, iz = math.floor(x), math.floor(y), math.floor(z)
    fx, fy, fz = x - ix, y - iy, z - iz
    fx, fy, fz = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy), fz * fz * (3 - 2 * fz)

    def lerp(a, b, t):
        return a + (b - a) * t

    c = [[[_hash(ix + i, iy + j, iz + k) for k in (0, 1)] for j in (0, 1)] for i in (0, 1)]
    return lerp(lerp(lerp(c[0][0][0], c[0][0][1], fz), lerp(c[0][1][0], c[0][1][1], fz), fy),
                lerp(lerp(c[1][0][0], c[1][0][1], fz), lerp(c[1][1][0], c[1][1][1], fz), fy), fx)


def _fbm(x, y, z):
    return (_noise(x, y, z) * 0.5 + _noise(x * 2.1, y * 2.1, z * 2.1) * 0.3
            + _noise(x * 4.3, y * 4.3, z * 4.3) * 0.2)


def _mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


HORIZON = (214, 160, 112)   # butterscotch haze at the horizon
ZENITH = (92, 52, 40)       # dark rust overhead
GROUND = (110, 52, 30)      # red plain below the horizon
GROUND_FAR = (150, 82, 50)  # the plain fades into the haze


def shade(d):
    x, y, z = d
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    elevation = math.asin(max(-1.0, min(1.0, z)))
    # Hills along the horizon: a ridge line that rises and falls with the azimuth.
    azimuth = math.atan2(y, x)
    ridge = 0.015 + 0.2 * max(0.0, _fbm(math.cos(azimuth) * 5 + 7, math.sin(azimuth) * 5 + 7, 1.5) - 0.4)
    if elevation > ridge:
        t = (elevation - ridge) / (math.pi / 2 - ridge)
        col = _mix(HORIZON, ZENITH, t ** 0.6)
        dust = _fbm(x * 3 + 11, y * 3 + 5, z * 6 + 2)
        col = tuple(c * (0.9 + 0.2 * dust) for c in col)
        sun = max(0.0, x * SUN[0] + y * SUN[1] + z * SUN[2])
        glow = sun ** 400 * 2.0 + sun ** 12 * 0.3
        col = tuple(c + (255 - c) * min(glow, 1.0) for c in col)
    else:
        t = min(1.0, (ridge - elevation) / 0.6)
        col = _mix(GROUND_FAR, GROUND, t ** 0.5)
        rock = _fbm(x * 9 + 3, y * 9 + 3, z * 9 + 3)
        col = tuple(c * (0.8 + 0.35 * rock) for c in col)
    return tuple(int(max(0, min(255, round(c)))) for c in col)


def write_tga(path, size, pixels):
    """Uncompressed 24-bit TGA, rows stored top to bottom (descriptor bit 5)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0x20)
    with open(path, "wb") as f:
        f.write(header)
        f.write(pixels)


def render(face, size):
    direction = FACES[face]
    out = bytearray(size * size * 3)
    p = 0
    for row in range(size):
        v = (row + 0.5) / size * 2 - 1
        for col in range(size):
            u = (col + 0.5) / size * 2 - 1
            r, g, b = shade(direction(u, v))
            out[p] = b
            out[p + 1] = g
            out[p + 2] = r
            p += 3
    return bytes(out)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    base = argv[1]
    size = int(argv[2]) if len(argv) == 3 else 256
    os.makedirs(os.path.dirname(base) or ".", exist_ok=True)
    for face in ("dn", "up", "bk", "ft", "lf", "rt"):
        write_tga("%s_%s.tga" % (base, face), size, render(face, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
