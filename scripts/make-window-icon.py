#!/usr/bin/env python3
"""Writes src/app/shell/window_icon.inc: the window icon, 32 x 32 RGBA, drawn here
(a rounded dark square with a light arrow pointer) so that no picture file
is needed at run time. Run it again after changing the drawing."""
import os

SIZE = 32


def pixel(x, y):
    # Rounded square with a 5-pixel corner radius.
    cx = min(max(x, 5), SIZE - 6)
    cy = min(max(y, 5), SIZE - 6)
    if (x - cx) ** 2 + (y - cy) ** 2 > 25:
        return (0, 0, 0, 0)
    # A mouse pointer: the triangle (8,6) (8,24) (20,18) and its tail.
    def inside(px, py):
        ax, ay, bx, by, qx, qy = 8, 6, 8, 24, 21, 19
        d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
        d2 = (px - qx) * (by - qy) - (bx - qx) * (py - qy)
        d3 = (px - ax) * (qy - ay) - (qx - ax) * (py - ay)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    if inside(x + 0.5, y + 0.5) or (13 <= x <= 16 and 17 <= y <= 26 and x - 13 >= (y - 17) // 3 - 1):
        return (240, 214, 120, 255)
    return (34, 46, 78, 255)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "src", "app", "shell", "window_icon.inc")
    values = []
    for y in range(SIZE):
        for x in range(SIZE):
            values.extend(pixel(x, y))
    lines = ["// Made by scripts/make-window-icon.py; do not edit.",
             "constexpr int kWindowIconSize = %d;" % SIZE,
             "constexpr unsigned char kWindowIconPixels[] = {"]
    for start in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[start:start + 16]) + ",")
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
