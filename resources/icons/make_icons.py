#!/usr/bin/env python3
"""Draws Morvane's icons (a hard disk seen from above, with a type-code tag) as 16-colour .ico files.

Writes morvane.ico (32 x 32 and 16 x 16) and small.ico (the same 16 x 16 image alone) beside this
script. The build uses the committed files; run this again only to change the picture.
Standard library only, so it runs wherever Python 3 does.
"""

import os
import struct
import sys

# The standard 16-colour palette, in the order every 4-bit Windows bitmap uses it.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, NAVY, SILVER, GRAY, RED, YELLOW, BLUE, WHITE = 0, 1, 4, 7, 8, 9, 11, 12, 15
CLEAR = None  # transparent: colour 0 under a set mask bit

# 3 x 5 digits for the tag of the large image.
GLYPHS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "7": ["###", "..#", ".#.", ".#.", ".#."],
}


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def disc(self, cx, cy, radius, colour):
        # Centres on half pixels give symmetric discs of even diameter.
        for y in range(self.size):
            for x in range(self.size):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, colour)

    def ring(self, cx, cy, radius, colour):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if radius - 1.0 < d <= radius:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, colour)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, digits, colour):
        for digit in digits:
            for row, bits in enumerate(GLYPHS[digit]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.put(x + col, y + row, colour)
            x += 4


def case(c, x0, y0, x1, y1):
    """The drive's body: a silver plate with a dark outline and cut corners."""
    c.rect(x0, y0, x1, y1, SILVER)
    c.frame(x0, y0, x1, y1, GRAY)
    c.line(x0 + 1, y1, x1, y1, BLACK)
    c.line(x1, y0 + 1, x1, y1, BLACK)
    for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
        c.put(x, y, CLEAR)


def draw_large():
    c = Canvas(32)
    case(c, 2, 1, 29, 30)
    # Platter with its shadow, a highlight and the spindle.
    c.disc(15.0, 13.0, 11.0, GRAY)
    c.disc(14.5, 12.5, 10.5, WHITE)
    c.ring(14.5, 12.5, 10.5, GRAY)
    c.ring(14.5, 12.5, 7.0, SILVER)
    c.disc(14.5, 12.5, 3.0, GRAY)
    c.disc(14.5, 12.5, 1.5, BLACK)
    # Head arm from its pivot in the lower right corner onto the platter.
    c.line(24, 25, 18, 15, NAVY)
    c.line(25, 25, 19, 15, BLUE)
    c.line(25, 24, 19, 14, NAVY)
    c.disc(25.0, 26.0, 2.5, NAVY)
    c.put(24, 25, BLUE)
    # The type-code tag: a yellow label reading 07 in the lower left corner.
    c.rect(3, 22, 13, 29, YELLOW)
    c.frame(3, 22, 13, 29, BLACK)
    c.text(5, 24, "07", MAROON)
    # Screws in the free corners.
    c.put(4, 3, GRAY)
    c.put(27, 3, GRAY)
    return c


def draw_small():
    c = Canvas(16)
    case(c, 1, 0, 14, 15)
    c.disc(8.0, 6.5, 5.0, GRAY)
    c.disc(7.5, 6.0, 4.4, GRAY)
    c.disc(7.5, 6.0, 3.6, WHITE)
    c.rect(7, 5, 8, 6, GRAY)
    c.put(7, 5, BLACK)
    c.line(12, 12, 10, 8, NAVY)
    c.rect(12, 12, 13, 13, NAVY)
    # The tag, too small for digits: a yellow label with a red code mark.
    c.rect(2, 10, 7, 14, YELLOW)
    c.frame(2, 10, 7, 14, BLACK)
    c.rect(4, 12, 5, 12, RED)
    return c


def dib(canvas):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, bottom up."""
    size = canvas.size
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor_rows, and_rows = [], []
    for y in reversed(range(size)):
        row = canvas.pixels[y]
        colours = [0 if p is CLEAR else p for p in row]
        packed = bytes((colours[x] << 4) | colours[x + 1] for x in range(0, size, 2))
        xor_rows.append(packed.ljust(xor_stride, b"\0"))
        bits = 0
        for x, p in enumerate(row):
            if p is CLEAR:
                bits |= 1 << (size - 1 - x)
        and_rows.append(bits.to_bytes((size + 7) // 8, "big").ljust(and_stride, b"\0"))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(pixels), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + pixels


def ico(canvases):
    images = [dib(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.size, canvas.size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def preview(canvas):
    chars = ".0123456789ABCDEF"
    return "\n".join("".join(chars[0 if p is CLEAR else p + 1] for p in row) for row in canvas.pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    large, small = draw_large(), draw_small()
    with open(os.path.join(here, "morvane.ico"), "wb") as f:
        f.write(ico([large, small]))
    with open(os.path.join(here, "small.ico"), "wb") as f:
        f.write(ico([small]))
    if "--preview" in sys.argv[1:]:
        print(preview(large) + "\n\n" + preview(small))


if __name__ == "__main__":
    main()
