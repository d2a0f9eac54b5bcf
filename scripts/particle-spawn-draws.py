#!/usr/bin/env python3
"""The start values of one particle spawn from the shared generator seeded
with 1, for every emitter shape, computed from the generator's definition
(xorshift64* over Wang's 64-bit hash) in 32-bit float arithmetic. The
particle tests compare the player's spawns with these numbers; run this to
print them again after a change of the test's set-up below."""
import math
import struct

M = (1 << 64) - 1


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def wang(k):
    k = (~k + (k << 21)) & M
    k ^= k >> 24
    k = (k * 265) & M
    k ^= k >> 14
    k = (k * 21) & M
    k ^= k >> 28
    k = (k + (k << 31)) & M
    return k


class Generator:
    def __init__(self, seed):
        self.state = wang(seed)
        while self.state == 0:
            self.state = wang(self.state)

    def next(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & M
        x ^= x >> 27
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & M

    def unit(self):  # kept in double
        return float(self.next()) / 18446744073709551616.0

    def random_float(self, top):
        return f32(self.unit() * top)


# The test's ranges, in the emitter's order: range j has min j + 1 and max
# 3 (j + 1), constant over time.
RANGES = ["emissionDirection", "life", "velocity", "size", "weight", "spin", "angularVelocity",
          "motionRandomness", "visibility", "rotation"]
CENTER = (100.0, 50.0)
FRAMES = 3
IMAGE_POSITIONS = [(1, 2), (3, 4), (5, 6), (7, 8)]
IMAGE_COLORS = [0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC]
IMAGE_W, IMAGE_H = 9, 7


def range_value(g, j):
    lo, hi = f32(j + 1), f32(3 * (j + 1))
    r = g.random_float(1)
    return f32(f32(hi * r) + f32(f32(1 - r) * lo))


def hue(g):
    r = g.unit()
    h = f32(f32(r * 255) * f32(1.4117647))
    if h >= 360:
        h = 0.0
    h = f32(h / 60)
    sector = math.floor(h)
    f = f32(h - sector)
    c = {0: (1, f, 0), 1: (f32(1 - f), 1, 0), 2: (0, 1, f), 3: (0, f32(1 - f), 1), 4: (f, 0, 1),
         5: (1, 0, f32(1 - f))}[sector]
    return tuple(int(f32(v * 255)) for v in c)


def spawn(shape):
    g = Generator(1)
    out = {}
    out["rgb"] = hue(g)
    for name in ["life", "visibility", "size", "angularVelocity", "weight", "rotation"]:
        out[name] = range_value(g, RANGES.index(name))
    for name in ["spin", "motionRandomness"]:
        out[name] = range_value(g, RANGES.index(name))
    cx, cy = CENTER
    x = y = 0.0
    if shape == "box":
        rx, ry = g.random_float(1), g.random_float(1)
        x = f32(f32(40 * f32(rx - 0.5)) + cx)
        y = f32(f32(20 * f32(ry - 0.5)) + cy)
    elif shape == "circle":
        a = g.random_float(1)
        angle = g.random_float(f32(6.28))
        d = f32(f32(f32(math.sqrt(a)) * f32(30 - 10)) + 10)
        x = f32(f32(f32(math.cos(angle)) * d) + cx)
        y = f32(cy - f32(f32(math.sin(angle)) * d))
    elif shape == "line":
        a = f32(g.random_float(2) - 1)
        ca, sa = f32(math.cos(f32(0.5))), f32(math.sin(f32(0.5)))
        x = f32(f32(f32(ca * a) * 25) + cx)
        y = f32(f32(f32(sa * a) * 25) + cy)
    elif shape == "square":
        def offset():
            a = f32(g.random_float(2) - 1)
            e = f32(f32(30 - 10) * a)
            return f32(10 + e) if e > 0 else f32(e - 10)
        x = f32(offset() + cx)
        y = f32(offset() + cy)
    elif shape == "point":
        x, y = cx, cy
    elif shape == "image":
        count = len(IMAGE_POSITIONS)
        i = math.floor(f32(g.random_float(1) * f32(count - 0.02)))
        i = min(i, count - 1)
        x = f32(f32(IMAGE_POSITIONS[i][0] - IMAGE_W // 2) + cx)
        y = f32(f32(IMAGE_POSITIONS[i][1] - IMAGE_H // 2) + cy)
        c = IMAGE_COLORS[i]
        out["rgb"] = (c & 255, (c >> 8) & 255, (c >> 16) & 255)
    out["x"], out["y"] = x, y
    out["direction"] = range_value(g, RANGES.index("emissionDirection"))
    out["velocity"] = range_value(g, RANGES.index("velocity"))
    out["frame"] = int(f32(FRAMES - 0.001) * g.unit())
    return out


FIELDS = ["life", "visibility", "size", "angularVelocity", "weight", "rotation", "spin", "motionRandomness",
          "direction", "velocity", "x", "y"]
for shape in ["basic", "box", "circle", "line", "point", "square", "image"]:
    v = spawn(shape)
    nums = ", ".join(("%.9g" % v[k]) + ("" if "." in "%.9g" % v[k] else ".0") + "f" for k in FIELDS)
    print('      {"%s", {%s}, {%d, %d, %d}, %d},' % ((shape, nums) + v["rgb"] + (v["frame"],)))
