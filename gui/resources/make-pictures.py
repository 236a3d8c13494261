#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the button pictures and the program icon as PNG files (zlib only, no image library).

Run once from anywhere; the files it writes into gui/resources/pictures and gui/resources/icons
are kept in the tree. Shapes are sampled 4 x 4 times per pixel, which smooths their edges. The
icon is also written as SVG from the same drawing, for the scalable icon of the desktop theme.
"""
import math
import os
import struct
import zlib

SS = 4  # samples per pixel along each axis
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")
ICONS = os.path.join(HERE, "icons")
ICON_SIZES = (16, 32, 48, 64, 128, 256)  # the hicolor theme's sizes the package installs


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * (size * SS) for _ in range(size * SS)]

    def fill(self, inside, color, box=None):
        """Paints every sample whose centre lies inside the shape (coordinates in pixels)."""
        r, g, b, a = (color + (255,))[:4] if len(color) == 3 else color
        a /= 255.0
        x0, y0, x1, y1 = box if box else (0, 0, self.size, self.size)
        for sy in range(max(0, int(y0 * SS)), min(self.size * SS, int(math.ceil(y1 * SS)))):
            y = (sy + 0.5) / SS
            row = self.px[sy]
            for sx in range(max(0, int(x0 * SS)), min(self.size * SS, int(math.ceil(x1 * SS)))):
                x = (sx + 0.5) / SS
                if inside(x, y):
                    pr, pg, pb, pa = row[sx]
                    na = a + pa * (1 - a)
                    if na > 0:
                        row[sx] = ((r * a + pr * pa * (1 - a)) / na, (g * a + pg * pa * (1 - a)) / na,
                                   (b * a + pb * pa * (1 - a)) / na, na)

    def rect(self, x0, y0, x1, y1, color):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, color, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, w, color):
        self.rect(x0, y0, x1, y0 + w, color)
        self.rect(x0, y1 - w, x1, y1, color)
        self.rect(x0, y0, x0 + w, y1, color)
        self.rect(x1 - w, y0, x1, y1, color)

    def ellipse(self, cx, cy, rx, ry, color):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, color,
                  (cx - rx, cy - ry, cx + rx, cy + ry))

    def ring(self, cx, cy, r, w, color):
        self.fill(lambda x, y: r - w <= math.hypot(x - cx, y - cy) <= r, color, (cx - r, cy - r, cx + r, cy + r))

    def polygon(self, pts, color):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.fill(inside, color, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, w, color):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * w / 2, dx / length * w / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], color)

    def arrow(self, x, y0, y1, w, head, color):
        """A vertical arrow from y0 to y1 (pointing at y1)."""
        d = 1 if y1 > y0 else -1
        self.rect(x - w / 2, min(y0, y1 - d * head), x + w / 2, max(y0, y1 - d * head), color)
        self.polygon([(x - head, y1 - d * head), (x + head, y1 - d * head), (x, y1)], color)

    def png(self):
        raw = bytearray()
        n = SS * SS
        for y in range(self.size):
            raw.append(0)
            for x in range(self.size):
                r = g = b = a = 0.0
                for sy in range(y * SS, y * SS + SS):
                    for sx in range(x * SS, x * SS + SS):
                        pr, pg, pb, pa = self.px[sy][sx]
                        r += pr * pa
                        g += pg * pa
                        b += pb * pa
                        a += pa
                if a > 0:
                    raw += bytes((round(r / a), round(g / a), round(b / a), round(a / n * 255)))
                else:
                    raw += b"\0\0\0\0"

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


class SvgCanvas:
    """The same drawing calls as Canvas (those the icon uses), as SVG shapes."""

    def __init__(self, size):
        self.size = size
        self.shapes = []

    @staticmethod
    def _paint(color):
        return "#%02x%02x%02x" % color[:3]

    @staticmethod
    def _num(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    def rect(self, x0, y0, x1, y1, color):
        n = self._num
        self.shapes.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
                           % (n(x0), n(y0), n(x1 - x0), n(y1 - y0), self._paint(color)))

    def ellipse(self, cx, cy, rx, ry, color):
        n = self._num
        self.shapes.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"/>'
                           % (n(cx), n(cy), n(rx), n(ry), self._paint(color)))

    def polygon(self, pts, color):
        points = " ".join("%s,%s" % (self._num(x), self._num(y)) for x, y in pts)
        self.shapes.append('<polygon points="%s" fill="%s"/>' % (points, self._paint(color)))

    def svg(self):
        head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                % (self.size, self.size, self.size, self.size))
        return head + "".join("  %s\n" % shape for shape in self.shapes) + "</svg>\n"


BLUE = (30, 70, 200)
DARK = (40, 40, 60)
RED = (210, 40, 40)
GREEN = (40, 150, 60)
YELLOW = (240, 200, 60)
PAPER = (250, 250, 245)
GREY = (120, 120, 130)


def folder(c, s, color=YELLOW):
    c.polygon([(s * .08, s * .2), (s * .4, s * .2), (s * .48, s * .3), (s * .92, s * .3), (s * .92, s * .85),
               (s * .08, s * .85)], DARK)
    c.polygon([(s * .13, s * .26), (s * .38, s * .26), (s * .46, s * .36), (s * .87, s * .36), (s * .87, s * .8),
               (s * .13, s * .8)], color)


def page(c, s, lines=4):
    c.rect(s * .18, s * .08, s * .82, s * .92, DARK)
    c.rect(s * .23, s * .13, s * .77, s * .87, PAPER)
    for i in range(lines):
        y = s * (.25 + i * .15)
        c.rect(s * .3, y, s * .7, y + max(1.0, s * .06), BLUE)


def note(c, s, color=BLUE):
    c.ellipse(s * .35, s * .75, s * .14, s * .1, color)
    c.rect(s * .45, s * .2, s * .5, s * .75, color)
    c.polygon([(s * .45, s * .15), (s * .8, s * .28), (s * .8, s * .4), (s * .5, s * .3)], color)


def egg(c, s):
    c.fill(lambda x, y: ((x - s * .5) / (s * .33)) ** 2 + ((y - s * .55) / (s * (.42 if y < s * .55 else .35))) ** 2
           <= 1, DARK)
    c.fill(lambda x, y: ((x - s * .5) / (s * .29)) ** 2 + ((y - s * .55) / (s * (.38 if y < s * .55 else .31))) ** 2
           <= 1, (250, 235, 200))
    c.ellipse(s * .42, s * .4, s * .06, s * .09, (255, 255, 255))


def tag(c, s, color=(240, 180, 60)):
    c.polygon([(s * .1, s * .3), (s * .65, s * .3), (s * .9, s * .5), (s * .65, s * .7), (s * .1, s * .7)], DARK)
    c.polygon([(s * .14, s * .34), (s * .63, s * .34), (s * .84, s * .5), (s * .63, s * .66), (s * .14, s * .66)],
              color)
    c.ellipse(s * .66, s * .5, s * .05, s * .05, DARK)


def dice(c, s):
    c.rect(s * .15, s * .15, s * .85, s * .85, DARK)
    c.rect(s * .19, s * .19, s * .81, s * .81, PAPER)
    for px, py in ((.33, .33), (.67, .33), (.5, .5), (.33, .67), (.67, .67)):
        c.ellipse(s * px, s * py, s * .07, s * .07, DARK)


def cross(c, s):
    c.line(s * .5, s * .5, s * .95, s * .95, s * .12, RED)
    c.line(s * .95, s * .5, s * .5, s * .95, s * .12, RED)


def pencil(c, s):
    c.polygon([(s * .7, s * .1), (s * .9, s * .3), (s * .35, s * .85), (s * .15, s * .65)], DARK)
    c.polygon([(s * .7, s * .16), (s * .84, s * .3), (s * .35, s * .79), (s * .21, s * .65)], YELLOW)
    c.polygon([(s * .15, s * .65), (s * .35, s * .85), (s * .08, s * .92)], DARK)


def letters_upper(c, s):  # a big up arrow beside "A"
    c.polygon([(s * .08, s * .85), (s * .28, s * .15), (s * .4, s * .15), (s * .6, s * .85), (s * .48, s * .85),
               (s * .34, s * .32), (s * .2, s * .85)], DARK)
    c.rect(s * .2, s * .55, s * .48, s * .64, DARK)
    c.arrow(s * .8, s * .85, s * .12, s * .1, s * .14, GREEN)


def letters_lower(c, s):  # "a" beside a down arrow
    c.ring(s * .32, s * .6, s * .22, s * .09, DARK)
    c.rect(s * .46, s * .38, s * .55, s * .85, DARK)
    c.arrow(s * .8, s * .15, s * .88, s * .1, s * .14, RED)


def capitalize(c, s):
    c.arrow(s * .3, s * .85, s * .12, s * .1, s * .14, GREEN)
    c.arrow(s * .7, s * .15, s * .88, s * .1, s * .14, RED)


def replace(c, s):
    c.rect(s * .1, s * .3, s * .7, s * .4, BLUE)
    c.polygon([(s * .7, s * .18), (s * .92, s * .35), (s * .7, s * .52)], BLUE)
    c.rect(s * .3, s * .62, s * .9, s * .72, GREEN)
    c.polygon([(s * .3, s * .5), (s * .08, s * .67), (s * .3, s * .84)], GREEN)


def prepend(c, s):
    c.rect(s * .45, s * .25, s * .9, s * .75, DARK)
    c.rect(s * .5, s * .3, s * .85, s * .7, PAPER)
    c.rect(s * .08, s * .44, s * .4, s * .56, GREEN)
    c.rect(s * .18, s * .34, s * .3, s * .66, GREEN)


def accents(c, s):
    c.ring(s * .4, s * .62, s * .22, s * .09, DARK)
    c.rect(s * .54, s * .4, s * .63, s * .86, DARK)
    c.line(s * .3, s * .3, s * .45, s * .1, s * .09, DARK)
    c.line(s * .6, s * .1, s * .95, s * .45, s * .1, RED)
    c.line(s * .95, s * .1, s * .6, s * .45, s * .1, RED)


def floppy(c, s):
    c.rect(s * .12, s * .12, s * .88, s * .88, BLUE)
    c.rect(s * .28, s * .12, s * .72, s * .38, (200, 200, 210))
    c.rect(s * .58, s * .16, s * .66, s * .34, BLUE)
    c.rect(s * .22, s * .52, s * .78, s * .88, PAPER)


def magnifier(c, s):
    c.ring(s * .4, s * .4, s * .28, s * .09, DARK)
    c.ellipse(s * .4, s * .4, s * .2, s * .2, (200, 225, 255))
    c.line(s * .6, s * .6, s * .9, s * .9, s * .14, DARK)


def folders_move(c, s):
    folder(c, s)
    c.rect(s * .3, s * .52, s * .58, s * .62, GREEN)
    c.polygon([(s * .58, s * .42), (s * .75, s * .57), (s * .58, s * .72)], GREEN)


def compare(c, s):
    c.rect(s * .08, s * .1, s * .55, s * .7, DARK)
    c.rect(s * .12, s * .14, s * .51, s * .66, PAPER)
    c.rect(s * .45, s * .3, s * .92, s * .9, DARK)
    c.rect(s * .49, s * .34, s * .88, s * .86, PAPER)
    c.rect(s * .56, s * .5, s * .81, s * .57, BLUE)
    c.rect(s * .56, s * .64, s * .81, s * .71, BLUE)


def icon(c, s):
    c.rect(s * .1, s * .04, s * .78, s * .96, DARK)
    c.rect(s * .14, s * .08, s * .74, s * .92, PAPER)
    for i in range(5):
        y = s * (.18 + i * .12)
        c.rect(s * .22, y, s * .6, y + s * .04, GREY)
    c.ellipse(s * .62, s * .8, s * .13, s * .1, BLUE)
    c.rect(s * .7, s * .38, s * .76, s * .8, BLUE)
    c.polygon([(s * .7, s * .32), (s * .95, s * .44), (s * .95, s * .54), (s * .76, s * .46)], BLUE)


PICTURES = {
    # the main window's buttons
    "path": (20, folder), "make": (20, page), "egg": (20, egg),
    # the tools window's buttons
    "upper": (24, letters_upper), "lower": (24, letters_lower), "capitalize": (24, capitalize),
    "replace": (24, replace), "prepend": (24, prepend), "accents": (24, accents),
    "numbers": (24, dice), "numbers-off": (24, lambda c, s: (dice(c, s), cross(c, s))),
    "save-tag": (24, floppy), "view-tag": (24, magnifier), "rename": (24, pencil),
    "folders": (24, folders_move), "compare": (24, compare),
    # pictures under the option groups
    "tag": (16, tag), "pencil": (16, pencil), "equal": (16, lambda c, s: (c.rect(s * .2, s * .3, s * .8, s * .42,
                                                                               BLUE),
                                                                        c.rect(s * .2, s * .58, s * .8, s * .7,
                                                                               BLUE))),
    # the program's icon
    "quarn-m3u": (64, icon), "quarn-m3u-32": (32, icon),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (size, draw) in PICTURES.items():
        canvas = Canvas(size)
        draw(canvas, size)
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(canvas.png())
    # The program's icon for the desktop theme: every size it installs, and the scalable one.
    os.makedirs(ICONS, exist_ok=True)
    for size in ICON_SIZES:
        canvas = Canvas(size)
        icon(canvas, size)
        with open(os.path.join(ICONS, "quarn-m3u-%d.png" % size), "wb") as f:
            f.write(canvas.png())
    vector = SvgCanvas(256)
    icon(vector, 256)
    with open(os.path.join(ICONS, "quarn-m3u.svg"), "w", encoding="utf-8") as f:
        f.write(vector.svg())


if __name__ == "__main__":
    main()
