#!/usr/bin/env python3
"""Writes the .map sources of the three maps of the cycle (map1, velto0104s, zero152).

Each level is described as a set of air boxes ("spaces"); the solid shell around them is worked
out on the grid of all box bounds and written as axis-aligned brushes, so every level is sealed
and its walls, floors and ceilings meet exactly. Entities, brush models (jump pads, restart
floors, props) and detail brushes are placed on top of that.

Coordinates are map units, z up. The player's box is 20 x 20 x 54 standing on its origin; a jump
rises about 45 units and a step is at most 18 units high. Spawn angles are yaws in hundredths of
a radian: 0 faces -y (where the mouse view starts), 157 faces +x.

usage: genmaps.py OUTDIR           write NAME.map for every map
       genmaps.py --check DIR      exit 1 when DIR's files differ from what would be written
       genmaps.py --camera FILE    print the player's view at FILE's spawn as mapshot's camera
                                   "X Y Z PITCH YAW" (world space, eye 48 above the origin)
"""
import os
import sys

from committed import write_or_check

# The physics world spans world x, y, z in [-3000, 1000]; in map axes that is
# x and y in [-1000, 3000] and z in [-3000, 1000]. Everything stays inside with a margin.
LIMITS = ((-950, 2950), (-950, 2950), (-950, 950))
SHELL = 16  # thickness of the outer shell around the outermost spaces

CAULK = "common/caulk"
NODRAW = "common/nodraw"
SKY = "skies/mars"

STYLE_ROOM = {"floor": "velto/floor", "wall": "velto/wall", "ceil": "velto/ceiling"}
STYLE_HALL = {"floor": "velto/floor2", "wall": "velto/wall", "ceil": SKY}
STYLE_CORRIDOR = {"floor": "velto/floor2", "wall": "velto/wall2", "ceil": "velto/ceiling"}
STYLE_DOOR = {"floor": "velto/trim", "wall": "velto/trim", "ceil": "velto/trim"}
STYLE_PIT = {"floor": "velto/lava", "wall": "velto/wall2", "ceil": SKY}


class Level:
    def __init__(self, name, message):
        self.name = name
        self.message = message
        self.spaces = []    # (lo, hi, style)
        self.details = []   # world brushes: (lo, hi, texture)
        self.entities = []  # (keys, brushes); brushes as (lo, hi, texture)

    def space(self, lo, hi, style):
        self.spaces.append((lo, hi, style))

    def detail(self, lo, hi, texture):
        self.details.append((lo, hi, [texture] * 6))

    def marker(self, cx, cy, z, height, texture):
        """A 96 x 96 pad whose 256-texel texture fits its top exactly, centred on (cx, cy)."""
        scale = 96 / 256
        # Floors project s along +x and t along -y: texel = coordinate / scale + shift.
        shift_s = (128 - cx / scale) % 256
        shift_t = (128 + cy / scale) % 256
        top = (texture, "%s %s 0 %s %s" % (fmt(shift_s), fmt(shift_t), fmt(scale), fmt(scale)))
        self.details.append(((cx - 48, cy - 48, z), (cx + 48, cy + 48, z + height), [texture] * 5 + [top]))

    def entity(self, classname, origin=None, brushes=(), **keys):
        kv = [("classname", classname)]
        if origin is not None:
            kv.append(("origin", "%d %d %d" % origin))
        for k in sorted(keys):
            kv.append((k, str(keys[k])))
        self.entities.append((kv, list(brushes)))

    def light(self, origin, intensity, color="1 0.9 0.8"):
        self.entity("light", origin, light=intensity, _color=color)

    def prop(self, x, y, z):
        """A loose prop: a 32 x 32 x 48 brush model standing on z (drawn as a barrel)."""
        self.entity("phys_model", brushes=[((x - 16, y - 16, z + 1), (x + 16, y + 16, z + 49), "velto/crate")])

    def jumppad(self, cx, cy, z, target):
        """A visible pad of 96 x 96 on the floor at z and the solid brush model on it."""
        self.marker(cx, cy, z, 8, "velto/jumppad")
        self.entity("trigger_push", brushes=[((cx - 48, cy - 48, z + 8), (cx + 48, cy + 48, z + 10), NODRAW)],
                    target=target)

    def restart_floor(self, lo, hi):
        """The solid brush model that lies on a pit's floor: landing on it restarts the level."""
        self.entity("trigger_restart", brushes=[(lo, (hi[0], hi[1], lo[2] + 2), NODRAW)])

    # -- the solid shell ----------------------------------------------------------------------

    def shell_brushes(self):
        axes = [set(), set(), set()]
        for lo, hi, _ in self.spaces:
            for a in range(3):
                axes[a].add(lo[a])
                axes[a].add(hi[a])
        for a in range(3):
            axes[a].add(min(axes[a]) - SHELL)
            axes[a].add(max(axes[a]) + SHELL)
        grid = [sorted(s) for s in axes]
        n = [len(g) - 1 for g in grid]

        def owner(i, j, k):
            c = ((grid[0][i] + grid[0][i + 1]) / 2, (grid[1][j] + grid[1][j + 1]) / 2,
                 (grid[2][k] + grid[2][k + 1]) / 2)
            for index, (lo, hi, _) in enumerate(self.spaces):
                if all(lo[a] < c[a] < hi[a] for a in range(3)):
                    return index
            return -1

        air = {}
        for i in range(n[0]):
            for j in range(n[1]):
                for k in range(n[2]):
                    air[(i, j, k)] = owner(i, j, k)

        def is_air(cell):
            return air.get(cell, -1) >= 0

        dirs = [(-1, 0, 0), (1, 0, 0), (0, -1, 0), (0, 1, 0), (0, 0, -1), (0, 0, 1)]

        def neighbours_air(cell):
            found = [air[(cell[0] + d[0], cell[1] + d[1], cell[2] + d[2])] for d in dirs
                     if is_air((cell[0] + d[0], cell[1] + d[1], cell[2] + d[2]))]
            return min(found) if found else -1

        # Solid cells that face air, keyed by the first space they face so that brushes of
        # different rooms are not merged into one.
        key = {}
        for cell, a in air.items():
            if a < 0:
                s = neighbours_air(cell)
                if s >= 0:
                    key[cell] = s
        done = set()
        boxes = []
        for cell in sorted(key):
            if cell in done:
                continue
            k0 = key[cell]

            def free(c):
                return c in key and c not in done and key[c] == k0

            i1 = cell[0]
            while free((i1 + 1, cell[1], cell[2])):
                i1 += 1
            j1 = cell[1]
            while all(free((i, j1 + 1, cell[2])) for i in range(cell[0], i1 + 1)):
                j1 += 1
            k1 = cell[2]
            while all(free((i, j, k1 + 1)) for i in range(cell[0], i1 + 1) for j in range(cell[1], j1 + 1)):
                k1 += 1
            cells = [(i, j, k) for i in range(cell[0], i1 + 1) for j in range(cell[1], j1 + 1)
                     for k in range(cell[2], k1 + 1)]
            done.update(cells)
            lo = (grid[0][cell[0]], grid[1][cell[1]], grid[2][cell[2]])
            hi = (grid[0][i1 + 1], grid[1][j1 + 1], grid[2][k1 + 1])
            # Each face takes its texture from the first space it borders; faces against solid
            # or outside are caulk.
            faces = []
            for d in dirs:
                tex = CAULK
                for c in cells:
                    nb = (c[0] + d[0], c[1] + d[1], c[2] + d[2])
                    if nb in cells or not is_air(nb):
                        continue
                    style = self.spaces[air[nb]][2]
                    tex = style["floor"] if d[2] == 1 else style["ceil"] if d[2] == -1 else style["wall"]
                    break
                faces.append(tex)
            boxes.append((lo, hi, faces))
        return boxes

    # -- output -------------------------------------------------------------------------------

    def text(self):
        out = ["// %s: generated by data/game/scripts/genmaps.py; edit the script, not this file.\n" % self.name]
        out.append("{\n\"classname\" \"worldspawn\"\n\"message\" \"%s\"\n\"_ambient\" \"24\"\n" % self.message)
        for lo, hi, faces in self.shell_brushes():
            out.append(box(lo, hi, faces))
        for lo, hi, faces in self.details:
            out.append(box(lo, hi, faces))
        out.append("}\n")
        for kv, brushes in self.entities:
            out.append("{\n")
            for k, v in kv:
                out.append("\"%s\" \"%s\"\n" % (k, v))
            for lo, hi, tex in brushes:
                out.append(box(lo, hi, [tex] * 6))
            out.append("}\n")
        text = "".join(out)
        check_limits(self.name, text)
        return text


def box(lo, hi, faces):
    """An axis-aligned brush; faces are the textures of the sides -x, +x, -y, +y, -z, +z, each a
    name or a pair (name, "xoff yoff rot xscale yscale").

    Each side is three points p0, p1, p2 with (p0 - p1) x (p2 - p1) pointing out of the brush.
    """
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    assert x0 < x1 and y0 < y1 and z0 < z1, (lo, hi)
    sides = [
        ((x0, y0, z0 + 1), (x0, y0, z0), (x0, y0 + 1, z0)),
        ((x1, y1 + 1, z1), (x1, y1, z1), (x1, y1, z1 + 1)),
        ((x0 + 1, y0, z0), (x0, y0, z0), (x0, y0, z0 + 1)),
        ((x1, y1, z1 + 1), (x1, y1, z1), (x1 + 1, y1, z1)),
        ((x0, y0 + 1, z0), (x0, y0, z0), (x0 + 1, y0, z0)),
        ((x1 + 1, y1, z1), (x1, y1, z1), (x1, y1 + 1, z1)),
    ]
    lines = ["{\n"]
    for (p0, p1, p2), face in zip(sides, faces):
        tex, proj = face if isinstance(face, tuple) else (face, "0 0 0 0.5 0.5")
        lines.append("( %s ) ( %s ) ( %s ) %s %s 0 0 0\n" % (
            " ".join(fmt(c) for c in p0), " ".join(fmt(c) for c in p1), " ".join(fmt(c) for c in p2), tex, proj))
    lines.append("}\n")
    return "".join(lines)


def fmt(v):
    v = round(float(v), 4)
    return str(int(v)) if v.is_integer() else repr(v)


def check_limits(name, text):
    for line in text.splitlines():
        if not line.startswith("("):
            continue
        nums = [float(t) for t in line.replace("(", " ").replace(")", " ").split()[:9]]
        for p in range(3):
            for a in range(3):
                lo, hi = LIMITS[a]
                if not lo <= nums[p * 3 + a] <= hi:
                    raise SystemExit("%s: brush point outside the physics world: %s" % (name, line))


# -- the levels -------------------------------------------------------------------------------
#
# After the stop trigger each level runs on for over 1200 units of straight floor before the
# exit can be touched: three seconds with the finished time on screen even at the speed item's
# 400 units a second.

def finish_lights(m, x0, x1, y, z):
    """Lights along a finish corridor that runs along x from x0 to x1 at y."""
    for x in range(x0 + 256, x1, 384):
        m.light((x, y, z), 300)


def build_map1():
    m = Level("map1", "Red Straight")
    m.space((-256, 2016, 0), (256, 2528, 256), STYLE_ROOM)          # spawn room
    m.space((-64, 1952, 0), (64, 2016, 128), STYLE_DOOR)            # start gate
    m.space((-384, 1376, 0), (384, 1952, 512), STYLE_HALL)          # pad hall, low part
    m.space((-384, 992, 192), (384, 1376, 512), STYLE_HALL)         # the ledge, 192 up
    m.space((-64, 224, 192), (64, 992, 352), STYLE_CORRIDOR)        # warp corridor
    m.space((-384, -672, 192), (384, 224, 448), STYLE_HALL)         # prop hall
    m.space((-384, -352, 32), (384, -192, 192), STYLE_PIT)          # lava pit across the hall
    m.space((-64, -736, 192), (64, -672, 320), STYLE_DOOR)          # stop gate
    m.space((-192, -928, 192), (192, -736, 384), STYLE_ROOM)        # finish room, turning to +x
    m.space((192, -896, 192), (1472, -768, 352), STYLE_CORRIDOR)    # finish corridor
    m.space((1472, -928, 192), (1728, -736, 384), STYLE_ROOM)       # exit room

    m.entity("info_player_deathmatch", (0, 2400, 8), angle=0)
    m.entity("weapon_grenadelauncher", (0, 2400, 16))
    m.prop(-170, 2400, 0)
    m.entity("trigger_timer", (0, 1984, 48), action="start")
    m.light((0, 2272, 200), 400)
    m.light((0, 1984, 100), 200, "1 0.6 0.3")

    m.jumppad(0, 1664, 0, "pad1")
    m.entity("target_position", (0, 1376, 272), targetname="pad1")
    m.light((0, 1664, 320), 500, "1 0.8 0.6")
    m.light((0, 1184, 320), 400)
    m.entity("item_velto", (0, 1120, 216))

    m.entity("weapon_rocketlauncher", (0, 928, 208))
    m.entity("func_fovwarp", (0, 736, 240), target="warp1")
    m.entity("target_position", (0, 240, 240), targetname="warp1")
    m.light((0, 608, 320), 300, "0.6 0.7 1")

    for x, y in ((-224, 128), (-256, 64), (208, 96), (256, 0), (-96, -64), (128, -96)):
        m.prop(x, y, 192)
    m.light((0, 0, 400), 600)
    m.light((0, -272, 120), 300, "1 0.4 0.1")
    m.restart_floor((-384, -352, 32), (384, -192, 32))

    m.entity("trigger_timer", (0, -704, 240), action="stop")
    m.light((0, -832, 340), 300)
    finish_lights(m, 192, 1472, -832, 300)
    m.marker(1600, -832, 192, 4, "velto/exit")
    m.entity("trigger_exit", (1600, -832, 232), map="velto0104s")
    m.light((1600, -832, 340), 300, "0.5 1 0.6")
    return m


def build_velto0104s():
    m = Level("velto0104s", "Red Turn")
    m.space((-192, 1920, 0), (192, 2304, 224), STYLE_ROOM)          # spawn room
    m.space((-64, 1856, 0), (64, 1920, 128), STYLE_DOOR)            # start gate
    m.space((-320, 896, 0), (320, 1856, 320), STYLE_HALL)           # prop hall
    m.space((320, 960, 0), (1216, 1088, 160), STYLE_CORRIDOR)       # warp corridor towards +x
    m.space((1216, 704, 0), (1664, 1408, 576), STYLE_HALL)          # pad hall, low part
    m.space((1664, 704, 224), (1984, 1408, 576), STYLE_HALL)        # the ledge, 224 up
    m.space((1984, 960, 224), (2624, 1088, 384), STYLE_CORRIDOR)    # pit corridor
    m.space((2176, 960, 64), (2336, 1088, 224), STYLE_PIT)          # the pit in it
    m.space((2624, 832, 224), (2880, 1216, 416), STYLE_ROOM)        # exit room
    m.space((2688, -640, 224), (2816, 832, 352), STYLE_CORRIDOR)    # finish corridor towards -y
    m.space((2624, -896, 224), (2880, -640, 416), STYLE_ROOM)       # exit room

    m.entity("info_player_deathmatch", (0, 2176, 8), angle=0)
    m.entity("trigger_timer", (0, 1888, 48), action="start")
    m.light((0, 2112, 180), 350)

    for x, y in ((-192, 1600), (-224, 1536), (160, 1664), (-96, 1216), (192, 1280), (224, 1216)):
        m.prop(x, y, 0)
    m.light((0, 1600, 260), 500, "1 0.85 0.7")
    m.light((0, 1088, 260), 400)
    m.entity("weapon_rocketlauncher", (128, 1024, 16))
    m.entity("weapon_grenadelauncher", (240, 1024, 16))

    m.entity("func_fovwarp", (416, 1024, 48), target="warp2")
    m.entity("target_position", (1200, 1024, 48), targetname="warp2")
    m.light((768, 1024, 140), 300, "0.6 0.7 1")

    m.jumppad(1440, 1024, 0, "pad2")
    m.entity("target_position", (1664, 1024, 304), targetname="pad2")
    m.light((1440, 1024, 300), 500, "1 0.8 0.6")
    m.entity("item_velto", (1824, 1024, 248))
    m.light((1824, 1056, 360), 350)

    m.restart_floor((2176, 960, 64), (2336, 1088, 64))
    m.light((2256, 1024, 150), 250, "1 0.4 0.1")
    m.entity("trigger_timer", (2560, 1024, 272), action="stop")
    m.light((2752, 1024, 380), 350)
    for y in (448, 64, -320):
        m.light((2752, y, 320), 300)
    m.marker(2752, -768, 224, 4, "velto/exit")
    m.entity("trigger_exit", (2752, -768, 264), map="zero152")
    m.light((2752, -768, 380), 300, "0.5 1 0.6")
    return m


def build_zero152():
    m = Level("zero152", "Red Climb")
    m.space((-192, 2048, 0), (192, 2432, 224), STYLE_ROOM)          # spawn room
    m.space((-64, 1984, 0), (64, 2048, 128), STYLE_DOOR)            # start gate
    m.space((-64, 1088, 0), (64, 1984, 160), STYLE_CORRIDOR)        # warp corridor
    m.space((-384, 128, 0), (384, 1088, 320), STYLE_HALL)           # pit hall
    m.space((-384, 512, -160), (384, 672, 0), STYLE_PIT)            # the pit across it
    m.space((-96, 64, 0), (96, 128, 192), STYLE_DOOR)               # gate to the pad hall
    m.space((-384, -384, 0), (384, 64, 640), STYLE_HALL)            # pad hall, low part
    m.space((-384, -640, 256), (384, -384, 640), STYLE_HALL)        # the ledge, 256 up
    m.space((-64, -704, 256), (64, -640, 384), STYLE_DOOR)          # stop gate
    m.space((-192, -896, 256), (192, -704, 448), STYLE_ROOM)        # finish room, turning to +x
    m.space((192, -864, 256), (1472, -736, 416), STYLE_CORRIDOR)    # finish corridor
    m.space((1472, -896, 256), (1728, -704, 448), STYLE_ROOM)       # exit room

    m.entity("info_player_deathmatch", (0, 2304, 8), angle=0)
    m.entity("trigger_timer", (0, 2016, 48), action="start")
    m.light((0, 2240, 180), 350)

    m.entity("func_fovwarp", (0, 1904, 48), target="warp3")
    m.entity("target_position", (0, 1104, 48), targetname="warp3")
    m.light((0, 1536, 140), 300, "0.6 0.7 1")

    m.entity("weapon_rocketlauncher", (0, 1024, 16))
    m.entity("item_velto", (0, 928, 24))
    m.entity("weapon_grenadelauncher", (0, 832, 16))
    m.light((0, 896, 260), 450)
    m.restart_floor((-384, 512, -160), (384, 672, -160))
    m.light((0, 592, -40), 300, "1 0.4 0.1")
    for x, y in ((-256, 384), (-224, 320), (224, 352), (256, 256), (-64, 224), (96, 192)):
        m.prop(x, y, 0)
    m.light((0, 320, 260), 400)

    m.jumppad(0, -128, 0, "pad3")
    m.entity("target_position", (0, -384, 336), targetname="pad3")
    m.light((0, -128, 360), 500, "1 0.8 0.6")
    m.light((0, -512, 420), 400)
    m.prop(-256, -256, 0)
    m.prop(256, -224, 0)

    m.entity("trigger_timer", (0, -672, 296), action="stop")
    m.light((0, -800, 400), 300)
    finish_lights(m, 192, 1472, -800, 364)
    m.marker(1600, -800, 256, 4, "velto/exit")
    m.entity("trigger_exit", (1600, -800, 296), map="map1")
    m.light((1600, -800, 400), 300, "0.5 1 0.6")
    return m


LEVELS = [build_map1, build_velto0104s, build_zero152]


def spawn_camera(text):
    """The view the player starts with in a .map text, as mapshot's --camera values: the last
    info_player_deathmatch (the one the player takes), world = (-x, z, -y), the eye 48 units
    above the origin, pitch 0 and the yaw of its "angle" (already hundredths of a radian)."""
    spawn = None
    depth = 0
    keys = {}
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("//"):
            continue
        if line == "{":
            depth += 1
            if depth == 1:
                keys = {}
        elif line == "}":
            if depth == 1 and keys.get("classname") == "info_player_deathmatch":
                spawn = keys
            depth = max(depth - 1, 0)
        elif depth == 1 and line.startswith('"'):
            parts = line.split('"')
            if len(parts) >= 5:
                keys[parts[1]] = parts[3]
    if spawn is None:
        return None

    def numbers(value, count):
        # As the game reads them: the numbers up to the first one that is missing or unreadable,
        # then 0.
        out = []
        for token in value.split()[:count]:
            try:
                out.append(float(token))
            except ValueError:
                break
        return out + [0.0] * (count - len(out))

    x, y, z = numbers(spawn.get("origin", ""), 3)
    yaw = numbers(spawn.get("angle", ""), 1)[0]
    return " ".join(fmt(v) for v in (-x, z + 48, -y, 0, yaw))


def main(argv):
    if len(argv) == 3 and argv[1] == "--camera":
        try:
            with open(argv[2], encoding="utf-8") as f:
                camera = spawn_camera(f.read())
        except (OSError, UnicodeDecodeError) as e:
            sys.stderr.write("genmaps.py: %s\n" % e)
            return 1
        if camera is None:
            sys.stderr.write("genmaps.py: %s has no info_player_deathmatch\n" % argv[2])
            return 1
        print(camera)
        return 0
    check = len(argv) == 3 and argv[1] == "--check"
    if not check and len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    outdir = argv[-1]
    files = []
    for build in LEVELS:
        level = build()
        files.append((os.path.join(outdir, level.name + ".map"), level.text()))
    return write_or_check(files, check, "genmaps.py", outdir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
