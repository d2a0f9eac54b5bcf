#!/usr/bin/env python3
"""Draws the demo game's pictures and writes them as PNG files; the one
clip comes from ffmpeg.

usage: make_assets.py OUT_DIR

Only the standard library is used: a small RGBA canvas with rectangles,
ellipses, polygons and gradients, written through zlib. Every picture is drawn
the same way on every run, so the packed game and the reference screenshots
stay stable.
"""
import os
import struct
import subprocess
import sys
import zlib


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0, 0)):
        self.w = width
        self.h = height
        self.px = bytearray(bytes(colour) * (width * height))

    def _blend(self, x, y, c):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        i = (y * self.w + x) * 4
        a = c[3] if len(c) > 3 else 255
        if a == 255:
            self.px[i:i + 4] = bytes((c[0], c[1], c[2], 255))
            return
        if a == 0:
            return
        da = self.px[i + 3]
        oa = a + da * (255 - a) // 255
        for k in range(3):
            self.px[i + k] = (c[k] * a + self.px[i + k] * da * (255 - a) // 255) // max(oa, 1)
        self.px[i + 3] = oa

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0 <= x < x1, y0 <= y < y1."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self._blend(x, y, c)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(max(0, y0), min(self.h, y1)):
            t = (y - y0) / span
            c = tuple(int(round(top[k] + (bottom[k] - top[k]) * t)) for k in range(3)) + (255,)
            for x in range(max(0, x0), min(self.w, x1)):
                self._blend(x, y, c)

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                dx = (x + 0.5 - cx) / rx
                dy = (y + 0.5 - cy) / ry
                if dx * dx + dy * dy <= 1.0:
                    self._blend(x, y, c)

    def polygon(self, points, c):
        """Even-odd scanline fill, sampled at pixel centres."""
        ys = [p[1] for p in points]
        n = len(points)
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            sy = y + 0.5
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(max(0, int(round(a))), min(self.w, int(round(b)))):
                    self._blend(x, y, c)

    def frame(self, x0, y0, x1, y1, c, width=2):
        self.rect(x0, y0, x1, y0 + width, c)
        self.rect(x0, y1 - width, x1, y1, c)
        self.rect(x0, y0, x0 + width, y1, c)
        self.rect(x1 - width, y0, x1, y1, c)

    def write(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rows = b"".join(b"\x00" + bytes(self.px[y * self.w * 4:(y + 1) * self.w * 4]) for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(rows, 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# ---- scenes ----------------------------------------------------------------------

SAND = (222, 196, 140)
WET_SAND = (196, 168, 116)


def shore():
    """The beach, twice as wide as the screen: sea and sky, the rock pool in the
    middle of the sand (the hole in the way system), the lighthouse on the right."""
    c = Canvas(1280, 480)
    c.vgradient(0, 0, 1280, 230, (120, 170, 230), (200, 225, 245))
    c.vgradient(0, 230, 1280, 300, (40, 90, 150), (70, 130, 180))
    for x in range(0, 1280, 40):  # foam
        c.ellipse(x + 20, 300, 26, 6, (235, 245, 250, 255))
    c.vgradient(0, 300, 1280, 480, WET_SAND, SAND)
    # Dunes at the back of the beach.
    c.polygon([(0, 320), (160, 306), (330, 322), (0, 336)], (210, 186, 128, 255))
    # The rock pool.
    c.ellipse(400, 400, 112, 46, (110, 104, 96, 255))
    c.ellipse(400, 402, 96, 36, (60, 120, 160, 255))
    c.ellipse(380, 394, 40, 10, (120, 180, 210, 255))
    for (x, y, r) in ((300, 390, 16), (500, 412, 18), (360, 444, 12), (460, 360, 14)):
        c.ellipse(x, y, r, r * 0.7, (90, 86, 80, 255))
    # The lighthouse.
    c.polygon([(1130, 330), (1150, 40), (1210, 40), (1230, 330)], (240, 240, 236, 255))
    for y in (90, 170, 250):
        c.polygon([(1130 + (330 - y) * 20 // 290, y), (1230 - (330 - y) * 20 // 290, y),
                   (1230 - (330 - y - 30) * 20 // 290, y + 30), (1130 + (330 - y - 30) * 20 // 290, y + 30)],
                  (200, 50, 50, 255))
    c.rect(1140, 20, 1220, 42, (60, 60, 70, 255))
    c.rect(1152, 0, 1208, 22, (255, 230, 120, 255))
    c.polygon([(1140, 0), (1180, -20), (1220, 0)], (60, 60, 70, 255))
    # The door frame (the door itself is an object with its own picture).
    c.rect(1160, 244, 1202, 332, (90, 70, 50, 255))
    # The sign post.
    c.rect(146, 300, 154, 380, (110, 80, 50, 255))
    c.rect(110, 290, 190, 330, (160, 120, 70, 255))
    c.frame(110, 290, 190, 330, (100, 70, 40, 255))
    for y in (302, 312):
        c.rect(122, y, 178, y + 3, (90, 60, 30, 255))
    c.write(os.path.join(OUT, "scenes/shore.png"))


def lighthouse():
    c = Canvas(640, 480)
    c.vgradient(0, 0, 640, 340, (70, 60, 60), (110, 96, 90))
    c.vgradient(0, 340, 640, 480, (120, 100, 80), (150, 126, 96))
    for x in range(0, 640, 64):
        c.rect(x, 0, x + 4, 340, (60, 50, 50, 255))
    # The spiral stairs.
    for i in range(8):
        c.rect(380 + i * 20, 320 - i * 34, 480 + i * 20, 334 - i * 34, (90, 70, 50, 255))
    # The lamp glow at the top.
    c.ellipse(540, 40, 60, 30, (255, 230, 140, 200))
    # The lever's slot in the wall beside the stairs (the handle is an
    # object that slides down it).
    c.rect(300, 246, 336, 314, (50, 42, 40, 255))
    c.rect(315, 252, 321, 308, (20, 16, 16, 255))
    # The door back to the shore.
    c.rect(60, 220, 130, 360, (90, 70, 50, 255))
    c.rect(66, 226, 124, 360, (150, 110, 70, 255))
    c.ellipse(116, 300, 4, 4, (230, 200, 80, 255))
    c.write(os.path.join(OUT, "scenes/lighthouse.png"))


def menu():
    c = Canvas(640, 480)
    c.vgradient(0, 0, 640, 480, (20, 30, 60), (40, 60, 100))
    # Two savegame places, framed, with room below each for its caption.
    for x in (60, 340):
        c.rect(x, 56, x + 240, 236, (10, 16, 30, 255))
        c.frame(x - 4, 52, x + 244, 240, (200, 200, 220, 255), 3)
    # The volume rows: a minus and a plus box beside each bar's place.
    for k in range(3):
        top = 274 + 26 * k
        for x0 in (200, 430):
            c.rect(x0, top, x0 + 30, top + 24, (30, 44, 80, 255))
            c.frame(x0, top, x0 + 30, top + 24, (200, 200, 220, 255), 2)
            c.rect(x0 + 8, top + 11, x0 + 22, top + 13, (230, 230, 240, 255))
        c.rect(444, top + 5, 446, top + 19, (230, 230, 240, 255))
    # Buttons: Save, Load, Back, Quit; the game's script writes their labels.
    for x, col in ((40, (60, 130, 80)), (190, (60, 90, 150)), (340, (140, 70, 60)), (490, (90, 60, 90))):
        c.rect(x, 360, x + 110, 410, col + (255,))
        c.frame(x, 360, x + 110, 410, (230, 230, 240, 255), 2)
    c.write(os.path.join(OUT, "scenes/menu.png"))


# ---- objects and items -------------------------------------------------------------


def door():
    c = Canvas(36, 82)
    c.rect(0, 0, 36, 82, (150, 110, 70, 255))
    for x in (8, 18, 28):
        c.rect(x, 4, x + 2, 80, (120, 86, 52, 255))
    c.ellipse(29, 44, 3, 3, (230, 200, 80, 255))
    c.write(os.path.join(OUT, "objects/door_closed.png"))
    o = Canvas(36, 82)
    o.rect(0, 0, 36, 82, (20, 16, 14, 255))
    o.rect(0, 0, 6, 82, (150, 110, 70, 255))
    o.write(os.path.join(OUT, "objects/door_open.png"))


def gate():
    """The gate of bars across the foot of the stairs, and the lever's handle."""
    c = Canvas(112, 112)
    iron = (150, 100, 60, 255)
    for x in range(4, 112, 14):
        c.rect(x, 0, x + 4, 104, iron)
        c.polygon([(x - 1, 104), (x + 5, 104), (x + 2, 111)], iron)
    for y in (8, 54, 96):
        c.rect(0, y, 112, y + 5, iron)
    c.write(os.path.join(OUT, "objects/gate.png"))
    h = Canvas(24, 16)
    h.rect(9, 0, 15, 16, (120, 120, 130, 255))
    h.ellipse(12, 4, 10, 4, (200, 40, 40, 255))
    h.write(os.path.join(OUT, "objects/lever.png"))


def buoy():
    """The buoy out on the sea: red and white bands, a lamp on top."""
    c = Canvas(24, 34)
    c.rect(11, 0, 13, 8, (60, 60, 70, 255))
    c.ellipse(12, 3, 3, 3, (255, 240, 150, 255))
    for k, colour in enumerate(((220, 40, 40), (245, 245, 245), (220, 40, 40))):
        c.rect(5 + k, 8 + k * 7, 19 - k, 15 + k * 7, colour + (255,))
    c.ellipse(12, 30, 11, 4, (220, 40, 40, 255))
    c.write(os.path.join(OUT, "objects/buoy.png"))


def key(path, scale):
    c = Canvas(16 * scale, 8 * scale)
    gold = (230, 190, 60, 255)
    c.ellipse(3 * scale, 4 * scale, 3 * scale, 3 * scale, gold)
    c.ellipse(3 * scale, 4 * scale, 1.2 * scale, 1.2 * scale, (0, 0, 0, 0))
    c.rect(5 * scale, 3 * scale, 15 * scale, 5 * scale, gold)
    c.rect(11 * scale, 5 * scale, 12 * scale, 7 * scale, gold)
    c.rect(14 * scale, 5 * scale, 15 * scale, 7 * scale, gold)
    # The hole in the bow has to be real transparency, not the blend's no-op.
    for y in range(c.h):
        for x in range(c.w):
            dx = (x + 0.5 - 3 * scale) / (1.2 * scale)
            dy = (y + 0.5 - 4 * scale) / (1.2 * scale)
            if dx * dx + dy * dy <= 1.0:
                i = (y * c.w + x) * 4
                c.px[i:i + 4] = b"\x00\x00\x00\x00"
    c.write(os.path.join(OUT, path))


def gui():
    bar = Canvas(640, 60, (30, 24, 20, 230))
    bar.frame(0, 0, 640, 60, (150, 120, 80, 255), 2)
    for i in range(6):
        x = 100 + i * 80
        bar.rect(x, 8, x + 64, 52, (60, 50, 40, 255))
        bar.frame(x, 8, x + 64, 52, (120, 96, 64, 255), 1)
    bar.write(os.path.join(OUT, "gui/inventory.png"))
    arrow = Canvas(16, 24)
    pts = [(0, 0), (0, 20), (5, 15), (9, 23), (12, 22), (8, 14), (14, 14)]
    arrow.polygon([(x + 1, y + 1) for x, y in pts], (0, 0, 0, 160))
    arrow.polygon(pts, (255, 255, 255, 255))
    arrow.write(os.path.join(OUT, "gui/arrow.png"))
    # Over something that can be used the arrow turns yellow.
    active = Canvas(16, 24)
    active.polygon([(x + 1, y + 1) for x, y in pts], (0, 0, 0, 160))
    active.polygon(pts, (255, 210, 60, 255))
    active.write(os.path.join(OUT, "gui/arrow_active.png"))
    # While a text runs the player draws the wait cursor: a pale blue
    # hourglass, so the pointer stays in sight through every spoken line.
    hourglass = Canvas(16, 24)
    glass = [(1, 0), (14, 0), (14, 3), (9, 11), (9, 12), (14, 20), (14, 23), (1, 23), (1, 20), (6, 12), (6, 11),
             (1, 3)]
    hourglass.polygon([(x + 1, y + 1) for x, y in glass], (0, 0, 0, 160))
    hourglass.polygon(glass, (150, 200, 255, 255))
    hourglass.rect(0, 0, 16, 2, (90, 60, 40, 255))
    hourglass.rect(0, 22, 16, 24, (90, 60, 40, 255))
    hourglass.write(os.path.join(OUT, "gui/wait.png"))


# ---- characters --------------------------------------------------------------------


# The talking mouths: 0 closed as when standing, 1 a little open, 2 wide.
MOUTH_DARK = (70, 20, 30, 255)


def figure(path, colours, facing, step, mouth=0):
    """A 32 x 64 figure standing on its bottom centre. step -1 stands; 0..3 are
    the walking frames (legs apart, together, the other leg, together).
    `mouth` opens the mouth of a talking frame."""
    skin, shirt, trousers, hair = colours
    c = Canvas(32, 64)
    c.ellipse(16, 62, 11, 2.5, (0, 0, 0, 70))  # shadow
    # Legs.
    spread = {-1: 0, 0: 5, 1: 1, 2: -5, 3: -1}[step]
    if facing in ("left", "right"):
        c.polygon([(14, 40), (18, 40), (16 + spread + 2, 61), (16 + spread - 2, 61)], trousers)
        c.polygon([(14, 40), (18, 40), (16 - spread + 2, 61), (16 - spread - 2, 61)],
                  tuple(max(0, v - 30) for v in trousers[:3]) + (255,))
    else:
        lift = abs(spread) // 2
        c.rect(10, 40, 15, 61 - (lift if step in (0, 1) else 0), trousers)
        c.rect(17, 40, 22, 61 - (lift if step in (2, 3) else 0), trousers)
    # Body and arms.
    c.rect(8, 18, 24, 42, shirt)
    if facing in ("left", "right"):
        swing = -spread
        c.polygon([(14, 20), (18, 20), (16 + swing + 2, 38), (16 + swing - 2, 38)],
                  tuple(max(0, v - 30) for v in shirt[:3]) + (255,))
    else:
        c.rect(4, 20, 8, 38, shirt)
        c.rect(24, 20, 28, 38, shirt)
    # Head.
    c.ellipse(16, 10, 8, 9, skin)
    if facing == "back":
        c.ellipse(16, 8, 8, 7, hair)
    else:
        c.rect(8, 1, 24, 5, hair)
        eye = (30, 30, 40, 255)
        open_to = {0: 0, 1: 16, 2: 18}[mouth]
        if facing == "front":
            c.rect(12, 9, 14, 11, eye)
            c.rect(18, 9, 20, 11, eye)
            c.rect(14, 14, 18, 15, (150, 60, 60, 255))
            if mouth:
                c.rect(13, 13, 19, open_to, MOUTH_DARK)
        elif facing == "right":
            c.rect(19, 9, 21, 11, eye)
            c.rect(23, 11, 25, 13, skin)
            if mouth:
                c.rect(19, 14, 24, open_to, MOUTH_DARK)
        else:
            c.rect(11, 9, 13, 11, eye)
            c.rect(7, 11, 9, 13, skin)
            if mouth:
                c.rect(8, 14, 13, open_to, MOUTH_DARK)
    c.write(os.path.join(OUT, path))


def characters():
    hero = ((240, 200, 170, 255), (60, 110, 180, 255), (50, 50, 70, 255), (120, 70, 30, 255))
    fisher = ((230, 190, 160, 255), (200, 170, 40, 255), (70, 80, 60, 255), (200, 200, 200, 255))
    for facing in ("front", "back", "left", "right"):
        figure("chars/hero/stand_%s.png" % facing, hero, facing, -1)
        for step in range(4):
            figure("chars/hero/walk_%s%d.png" % (facing, step + 1), hero, facing, step)
        # Talking: one frame a mouth shape, counted from 1 as the cues
        # name them (A closed, B a little open, C wide).
        for frame, mouth in enumerate((0, 1, 2)):
            figure("chars/hero/talk_%s%d.png" % (facing, frame + 1), hero, facing, -1, mouth)
        figure("chars/fisher/stand_%s.png" % facing, fisher, facing, -1)


def write_wave(path, samples, rate=22050):
    """16-bit mono WAV of samples in -1..1."""
    import wave
    frames = b"".join(struct.pack("<h", int(round(32767 * max(-1.0, min(1.0, v))))) for v in samples)
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with wave.open(full, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames)


def music(path, root):
    """A scene's music: four seconds of a drone on `root` Hz with its fifth,
    swelling once like the sea. Whole periods of every part, so the loop is
    seamless; the play-through listens for the root."""
    import math
    rate = 22050
    n = rate * 4
    samples = []
    for i in range(n):
        t = i / rate
        swell = 0.9 + 0.1 * math.cos(2 * math.pi * t / 4.0)
        samples.append(swell * (0.30 * math.sin(2 * math.pi * root * t) +
                                0.10 * math.sin(2 * math.pi * root * 1.5 * t)))
    write_wave(path, samples, rate)


def pickup(path):
    """The pick-up sound: three rising notes of 0.15 s each."""
    import math
    rate = 22050
    samples = []
    for i in range(rate * 45 // 100):
        t = i / rate
        tone = (1046.5, 1318.5, 1568.0)[min(2, int(t / 0.15))]
        samples.append(0.4 * math.exp(-4.0 * (t % 0.15)) * math.sin(2 * math.pi * tone * t))
    write_wave(path, samples, rate)


# Mara's hummed line: syllables sung on one note, and the mouth shapes that
# go with them (the cue file beside the voice: seconds, a tab, the shape).
# B is the mouth a little open, C wide open; the line ends closed (A).
HUM_HZ = 523.0
HUM_SYLLABLES = 8
HUM_SYLLABLE = 0.22


def hum(path):
    import math
    rate = 22050
    length = HUM_SYLLABLES * HUM_SYLLABLE + 0.1
    samples = []
    for i in range(int(rate * length)):
        t = i / rate
        k = int(t / HUM_SYLLABLE)
        at = t - k * HUM_SYLLABLE
        level = 0.0
        if k < HUM_SYLLABLES:
            # A soft onset and a fall in each syllable, never quite silent.
            level = 0.15 + 0.35 * min(1.0, at / 0.03) * math.exp(-3.0 * at)
        else:
            level = 0.15 * max(0.0, 1.0 - (t - HUM_SYLLABLES * HUM_SYLLABLE) / 0.1)
        samples.append(level * (math.sin(2 * math.pi * HUM_HZ * t) + 0.3 * math.sin(4 * math.pi * HUM_HZ * t)))
    write_wave(path, samples, rate)
    cues = []
    for k in range(HUM_SYLLABLES):
        cues.append("%.2f\tC" % (k * HUM_SYLLABLE))
        cues.append("%.2f\tB" % (k * HUM_SYLLABLE + HUM_SYLLABLE / 2))
    cues.append("%.2f\tA" % (HUM_SYLLABLES * HUM_SYLLABLE))
    with open(os.path.join(OUT, path + ".tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(cues) + "\n")


def chime(path):
    """A short falling two-tone chime, 16-bit mono at 22050 Hz."""
    import math
    import wave
    rate = 22050
    frames = bytearray()
    for i in range(rate // 2):
        t = i / rate
        tone = 880.0 if t < 0.2 else 660.0
        level = 0.4 * math.exp(-4.0 * t)
        value = int(32767 * level * math.sin(2 * math.pi * tone * t))
        frames += struct.pack("<h", value)
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with wave.open(full, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def clip(path):
    """Two seconds at 25 frames a second, 96 x 72, VP8 without sound: a
    magenta picture crossed by a white bar (the movie the lamp room's script
    plays)."""
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=0xC83CA0:s=96x72:r=25:d=2",
                    "-f", "lavfi", "-i", "color=c=white:s=12x72:r=25:d=2", "-filter_complex",
                    "[0][1]overlay=x='mod(t*48,96)':y=0:shortest=1", "-c:v", "libvpx", "-b:v", "400k", "-an",
                    "-bitexact", full], check=True)


def lamp_room():
    """The lamp room at the top of the lighthouse: night through the window."""
    c = Canvas(640, 480)
    c.vgradient(0, 0, 640, 340, (40, 36, 44), (60, 54, 60))
    c.vgradient(0, 340, 640, 480, (80, 66, 54), (104, 86, 66))
    # The window onto the night sky, where the gull flies.
    c.rect(380, 60, 620, 250, (50, 44, 40, 255))
    c.vgradient(388, 68, 612, 242, (14, 20, 52), (40, 52, 96))
    for x, y in ((420, 90), (470, 130), (560, 84), (590, 170), (520, 200)):
        c.rect(x, y, x + 2, y + 2, (230, 230, 200, 255))
    # The lamp on its stand: the sparks rise from its top.
    c.rect(196, 250, 244, 360, (70, 60, 50, 255))
    c.rect(180, 210, 260, 250, (150, 130, 70, 255))
    c.ellipse(220, 205, 22, 14, (255, 236, 170, 255))
    # The stairs down, on the left.
    c.rect(40, 300, 140, 360, (30, 26, 26, 255))
    for i in range(3):
        c.rect(40, 300 + i * 20, 140 - i * 30, 314 + i * 20, (90, 70, 50, 255))
    c.write(os.path.join(OUT, "scenes/lamproom.png"))


def spark():
    """A soft round spark: white at its centre, fading out."""
    c = Canvas(12, 12)
    for y in range(12):
        for x in range(12):
            d = ((x + 0.5 - 6) ** 2 + (y + 0.5 - 6) ** 2) ** 0.5 / 6
            if d < 1:
                c._blend(x, y, (255, 255, 255, int(255 * (1 - d) ** 1.5)))
    c.write(os.path.join(OUT, "particles/spark.png"))


def spray():
    """A drop of sea spray: opaque in its middle, so the drops show white
    over the sea, with a soft rim."""
    c = Canvas(10, 10)
    for y in range(10):
        for x in range(10):
            d = ((x + 0.5 - 5) ** 2 + (y + 0.5 - 5) ** 2) ** 0.5 / 5
            if d < 1:
                c._blend(x, y, (255, 255, 255, int(255 * min(1.0, 1.6 * (1 - d)))))
    c.write(os.path.join(OUT, "particles/spray.png"))


# The gull's skeleton: a body and two wings that beat. The atlas page holds
# the body (0,0 32x16) and one wing (32,0 32x12), drawn for both sides.
GULL_JSON = """{
"skeleton": {"spine": "3.8.99", "width": 80, "height": 40},
"bones": [
  {"name": "root"},
  {"name": "body", "parent": "root"},
  {"name": "wingL", "parent": "body", "x": -6, "y": 2},
  {"name": "wingR", "parent": "body", "x": 6, "y": 2}
],
"slots": [
  {"name": "wingL", "bone": "wingL", "attachment": "wing"},
  {"name": "wingR", "bone": "wingR", "attachment": "wing"},
  {"name": "body", "bone": "body", "attachment": "body"}
],
"skins": [{"name": "default", "attachments": {
  "body": {"body": {"x": 0, "y": 0, "width": 32, "height": 16}},
  "wingL": {"wing": {"x": -14, "y": 0, "width": 32, "height": 12}},
  "wingR": {"wing": {"x": 14, "y": 0, "rotation": 180, "width": 32, "height": 12}}
}}],
"animations": {
  "fly": {
    "bones": {
      "wingL": {"rotate": [{"time": 0, "angle": -35}, {"time": 0.4, "angle": 35}, {"time": 0.8, "angle": -35}]},
      "wingR": {"rotate": [{"time": 0, "angle": 35}, {"time": 0.4, "angle": -35}, {"time": 0.8, "angle": 35}]},
      "body": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 0.4, "x": 0, "y": 6}, {"time": 0.8, "x": 0, "y": 0}]}
    }
  }
}
}
"""

GULL_ATLAS = """%s
size: 64,32
format: RGBA8888
filter: Nearest,Nearest
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 16
  orig: 32, 16
  offset: 0, 0
  index: -1
wing
  rotate: false
  xy: 32, 0
  size: 32, 12
  orig: 32, 12
  offset: 0, 0
  index: -1
"""


def gull_atlas(page):
    """The gull's atlas text with its page named `page`."""
    return GULL_ATLAS % page


def gull():
    c = Canvas(64, 32)
    c.ellipse(16, 8, 15, 7, (240, 240, 236, 255))
    c.ellipse(28, 6, 4, 3, (250, 200, 60, 255))  # the beak
    c.rect(24, 4, 26, 6, (20, 20, 20, 255))  # the eye
    c.ellipse(48, 6, 15, 5, (150, 156, 170, 255))
    c.rect(34, 4, 40, 8, (60, 60, 70, 255))  # the wing tip
    c.write(os.path.join(OUT, "skeletons/gull.png"))
    with open(os.path.join(OUT, "skeletons/gull.json"), "w", encoding="utf-8") as f:
        f.write(GULL_JSON)
    with open(os.path.join(OUT, "skeletons/gull.atlas"), "w", encoding="utf-8") as f:
        f.write(gull_atlas("gull.png"))


def box(x0, x1, y0, y1, z0, z1):
    """The six faces of a box as (normal, four corners counter-clockwise seen from outside)."""
    return [
        ((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
        ((-1, 0, 0), [(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)]),
        ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
        ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]),
        ((0, 0, 1), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
        ((0, 0, -1), [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)]),
    ]


def cat_model():
    """The lighthouse cat as a tiny OBJ model: a long body, the head in front
    (+z, the model's front) with two ears, and a tail behind, so that it
    looks different from every side."""
    parts = [
        box(-0.5, 0.5, 0.4, 1.2, -1.0, 1.0),     # body
        box(-0.45, 0.45, 0.9, 1.7, 1.0, 1.7),    # head
        box(-0.4, -0.15, 1.7, 2.0, 1.2, 1.5),    # ears
        box(0.15, 0.4, 1.7, 2.0, 1.2, 1.5),
        box(-0.12, 0.12, 1.0, 1.9, -1.5, -1.0),  # tail
        box(-0.45, -0.2, 0.0, 0.4, 0.6, 0.9),    # legs
        box(0.2, 0.45, 0.0, 0.4, 0.6, 0.9),
        box(-0.45, -0.2, 0.0, 0.4, -0.9, -0.6),
        box(0.2, 0.45, 0.0, 0.4, -0.9, -0.6),
    ]
    lines = ["# The lighthouse cat, made by make_assets.py", "o cat"]
    faces = []
    vertex = 0
    normal = 0
    for part in parts:
        for n, corners in part:
            lines.append("vn %g %g %g" % n)
            normal += 1
            first = vertex + 1
            for p in corners:
                lines.append("v %g %g %g" % p)
                vertex += 1
            faces.append("f %d//%d %d//%d %d//%d %d//%d" % (
                first, normal, first + 1, normal, first + 2, normal, first + 3, normal))
    lines += faces
    os.makedirs(os.path.join(OUT, "models"), exist_ok=True)
    with open(os.path.join(OUT, "models/cat.obj"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


OUT = "."


def main():
    global OUT
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    OUT = sys.argv[1]
    shore()
    lighthouse()
    menu()
    door()
    buoy()
    gate()
    key("objects/key_sand.png", 2)
    key("items/key.png", 3)
    gui()
    characters()
    lamp_room()
    spark()
    spray()
    gull()
    cat_model()
    chime("sounds/chime.wav")
    music("music/shore.wav", 220.0)
    music("music/lighthouse.wav", 294.0)
    music("music/lamproom.wav", 196.0)
    pickup("sounds/pickup.wav")
    hum("speech/hum.wav")
    clip("movies/clip.webm")
    return 0


if __name__ == "__main__":
    sys.exit(main())
