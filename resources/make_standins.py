#!/usr/bin/env python3
"""Writes plain stand-in artwork (skin.png, lever.png) of the formats the editor expects.

Only the standard library is used, so a fresh machine can run it. The shapes sit at the
pedal's real coordinates so the editor can be checked against them.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SKIN_SIZE = 1254
LEVER_WIDTH, LEVER_FRAME_HEIGHT, LEVER_FRAMES = 100, 130, 3
KNOB_CENTRES = [(255, 213), (439, 209), (628, 209), (819, 208), (1007, 210)]
KNOB_RADIUS = 62
LAMP_CENTRE, LAMP_RADIUS = (627, 794), 14
FOOTSWITCH_CENTRE, FOOTSWITCH_RADIUS = (627, 880), 60


def write_png(path, width, height, channels, pixel):
    colour_type = {3: 2, 4: 6}[channels]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    tmp = path.with_suffix(".tmp")
    tmp.write_bytes(data)
    tmp.replace(path)


def skin_pixel(x, y):
    def inside(centre, radius):
        return (x - centre[0]) ** 2 + (y - centre[1]) ** 2 <= radius * radius

    for cx, cy in KNOB_CENTRES:
        if inside((cx, cy), KNOB_RADIUS - 10):
            # Pointer straight up, so rotation shows.
            if abs(x - cx) <= 3 and y < cy:
                return (235, 230, 215)
            return (40, 40, 44)
    if inside(LAMP_CENTRE, LAMP_RADIUS):
        return (255, 190, 90)
    if inside(FOOTSWITCH_CENTRE, FOOTSWITCH_RADIUS):
        return (170, 172, 176)
    shade = 60 + int(30 * (1.0 - y / SKIN_SIZE))
    return (shade // 2, shade // 2 + 8, shade)


def lever_pixel(x, y):
    frame, fy = divmod(y, LEVER_FRAME_HEIGHT)
    tip_y = (20, 65, 110)[frame]
    centre_x = 52
    if 31 <= x <= 74:
        # A shaft from the bushing centre to the tip of the frame's position.
        top, bottom = sorted((tip_y, 65))
        if abs(x - centre_x) <= 5 and top <= fy <= bottom:
            return (200, 200, 205, 255)
        if (x - centre_x) ** 2 + (fy - tip_y) ** 2 <= 81:
            return (225, 225, 230, 255)
    return (0, 0, 0, 0)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    write_png(out / "skin.png", SKIN_SIZE, SKIN_SIZE, 3, skin_pixel)
    write_png(out / "lever.png", LEVER_WIDTH, LEVER_FRAME_HEIGHT * LEVER_FRAMES, 4, lever_pixel)
    print(f"wrote {out / 'skin.png'} and {out / 'lever.png'}")


if __name__ == "__main__":
    main()
