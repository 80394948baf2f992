"""What a window shows, read off the X server: its pixels, the lines of text
in them, and the icons it hands the window manager; and what the program
shows at one density of the screen against another."""

import struct
import sys
import zlib
from collections import Counter

from Xlib import X

from xprogram import DEADLINE, wait_for

ROWS = 5  # the opened list's


def slack(length):
    """How far a scaled length may be off, in pixels: its rounding, and a
    font whose widths grow a little less or more than the scale (under Wine
    at 192 dpi, the list's 32 characters are 6 px short of twice their
    96-dpi width, the window 4 px)."""
    return 3 + length // 100


class Image:
    """A window's pixels as the screen shows them, 0xRRGGBB each."""

    def __init__(self, window):
        # Read off the root window, as the screen shows it: a window's own
        # contents cannot be read where it reaches past the screen's edge.
        geometry = window.get_geometry()
        root = window.query_tree().root
        at = root.translate_coords(window, 0, 0)
        screen = root.get_geometry()
        left, top = max(at.x, 0), max(at.y, 0)
        self.width = min(at.x + geometry.width, screen.width) - left
        self.height = min(at.y + geometry.height, screen.height) - top
        data = root.get_image(left, top, self.width, self.height, X.ZPixmap, 0xFFFFFFFF).data
        # A 24-bit ZPixmap holds 4 bytes a pixel, blue first.
        self.pixels = [int.from_bytes(data[i:i + 3], "little") for i in range(0, len(data), 4)]

    def row(self, y, left=0, right=None):
        start = y * self.width
        return self.pixels[start + left:start + (self.width if right is None else right)]

    def write_png(self, path):
        raw = b"".join(b"\0" + b"".join(p.to_bytes(3, "big") for p in self.row(y))
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body)))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                         + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def _distance(a, b):
    return max(abs((a >> s & 0xFF) - (b >> s & 0xFF)) for s in (0, 8, 16))


def text_lines(image, left, right):
    """The rows of text between columns `left` and `right`: (top, bottom)
    of each run of scan lines that hold anything but their own background,
    the colour most of the line has (white, or a selection's colour)."""
    lines, top = [], None
    for y in range(image.height):
        row = image.row(y, left, right)
        background = Counter(row).most_common(1)[0][0]
        marked = any(_distance(p, background) > 96 for p in row)
        if marked and top is None:
            top = y
        elif not marked and top is not None:
            lines.append((top, y))
            top = None
    if top is not None:
        lines.append((top, image.height))
    return lines


# A pixel of text: its brightest channel below this, half-way. Small type
# drawn with grey antialiasing is one-pixel strokes, most of them lighter
# than 96 (Wine's serif at 96 dpi: "start/stop" fell apart in two at 96);
# the widgets' frames and borders are 174 and lighter.
INK = 128


def is_ink(pixel):
    return max(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF) < INK


def ink_box(image, left=0, right=None):
    """The box (left, top, right, bottom) of the dark pixels, text's, between
    the columns; None where there are none."""
    right = image.width if right is None else right
    xs, ys = [], []
    for y in range(image.height):
        for x, p in enumerate(image.row(y, left, right), left):
            if is_ink(p):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def ink_groups(image, gap):
    """The boxes of `ink_box` for each group of dark columns, left to right,
    the groups apart by more than `gap` columns without ink."""
    columns = [x for x in range(image.width)
               if any(is_ink(image.pixels[y * image.width + x]) for y in range(image.height))]
    groups = []
    for x in columns:
        if groups and x - groups[-1][1] <= gap + 1:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    return [ink_box(image, left, right + 1) for left, right in groups]


def net_wm_icons(value):
    """_NET_WM_ICON's images: [(width, height, ARGB pixels)], in its order."""
    icons, at = [], 0
    while at + 2 <= len(value):
        width, height = value[at], value[at + 1]
        icons.append((width, height, list(value[at + 2:at + 2 + width * height])))
        at += 2 + width * height
    return icons


def ico_frames(path):
    """The 32-bit bitmap frames of a Windows icon file: {size: ARGB pixels,
    top row first}. PNG frames are left out."""
    data = path.read_bytes()
    count = struct.unpack_from("<H", data, 4)[0]
    frames = {}
    for index in range(count):
        width, _, _, _, _, bits, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        width = width or 256
        if data[offset:offset + 4] == b"\x89PNG" or bits != 32:
            continue
        header = struct.unpack_from("<I", data, offset)[0]
        pixels = offset + header
        rows = [struct.unpack_from(f"<{width}I", data, pixels + 4 * width * y)
                for y in range(width)]
        frames[width] = [p for row in reversed(rows) for p in row]  # stored bottom row first
    return frames


def same_icon(a, b, tolerance=2):
    """Equal images, but for rounding in transparent pixels' colour."""
    if len(a) != len(b):
        return False
    for p, q in zip(a, b):
        if p >> 24 == 0 and q >> 24 == 0:
            continue
        if any(abs((p >> s & 0xFF) - (q >> s & 0xFF)) > tolerance for s in (0, 8, 16, 24)):
            return False
    return True


def corners(image):
    """The colours of the image's four corner pixels."""
    last = len(image.pixels) - 1
    return [image.pixels[i] for i in (0, image.width - 1, last - image.width + 1, last)]


def settled(window, background=None, limit=DEADLINE):
    """The window's pixels once it is drawn: two captures in a row alike,
    with text in them and, where `background` is given, that colour (the
    window's own, 0xRRGGBB) in all four corners, which no widget covers. A
    window mapped but not yet painted is dark and steady (under Wine, black
    from edge to edge, which also passes for text), so alike and dark alone
    do not tell a drawn window."""
    last = [None]

    def drawn_twice():
        image = Image(window)
        alike = last[0] is not None and image.pixels == last[0].pixels
        last[0] = image
        if background is not None and any(c != background for c in corners(image)):
            return None
        return image if alike and ink_box(image) is not None else None
    try:
        return wait_for(drawn_twice, "the window to be drawn", limit=limit, interval=0.1)
    except AssertionError:
        image = last[0]
        seen = ", ".join(f"{c:06x}" for c in corners(image)) if image and image.pixels else "none"
        expected = "" if background is None else f", its background {background:06x}"
        raise AssertionError(f"timed out waiting for the window to be drawn{expected}; "
                             f"the last capture's corners: {seen}") from None


def shown(program, label, dpi, background, limit=DEADLINE):
    """What `program` shows: its window, the text in it, its icons, and its
    list opened by the mouse, then closed with Escape. `background`: the
    window's own colour, 0xRRGGBB; `limit`: how long the window may take to
    be drawn once it is mapped."""
    window = program.window()
    image = settled(window, background, limit)
    # Its size once drawn: a window may be mapped before it takes its size.
    geometry = window.get_geometry()
    icons = net_wm_icons(program.property(window, "_NET_WM_ICON"))
    # Wine maps windows of its own beside the program's.
    besides = program.popups(window)
    program.xdotool("mousemove", "--window", str(window.id), "20", str(geometry.height // 2),
                    "click", "1")
    popup = wait_for(lambda: program.popup(window, besides), "the opened list")

    # Mapped, the list may still be blank, steadily so on a loaded machine:
    # its rows are waited for (inside the frame and left of the scroll bar,
    # 60 % of the width).
    def drawn():
        image = settled(popup)
        rows = text_lines(image, 3, image.width * 6 // 10)
        return rows or None
    rows = wait_for(drawn, "the opened list's rows")
    popup_geometry = popup.get_geometry()
    program.xdotool("key", "Escape")
    wait_for(lambda: program.popup(window, besides) is None, "the list to close")
    result = {"window": (geometry.width, geometry.height), "image": image,
              "ink": ink_groups(image, gap=8 * dpi // 96),
              "list": (popup_geometry.width, popup_geometry.height), "rows": rows, "icons": icons}
    print(f"{label}: window {result['window']}, list {result['list']} with rows at {rows}, "
          f"text boxes {result['ink']}, icons {[(w, h) for w, h, _ in icons]}",
          file=sys.stderr)
    return window, result


class ScaleChecks:
    """Checks for a unittest.TestCase of what `shown` found at a scale
    against what it found at 96 dpi."""

    def assertNear(self, actual, expected, what):
        self.assertTrue(all(abs(a - e) <= slack(e) for a, e in zip(actual, expected)),
                        f"{what}: {actual}, against {expected} scaled")

    def assertScaled(self, shown, base, scale, rows_shown=ROWS):
        def scaled(values):
            return [round(v * scale) for v in values]
        self.assertNear(shown["window"], scaled(base["window"]), "window")
        self.assertNear(shown["list"], scaled(base["list"]), "opened list")
        # Five whole rows (or as many as there are entries), each inside the
        # list, a row's height apart.
        rows = shown["rows"]
        self.assertEqual(len(rows), rows_shown, rows)
        self.assertGreater(rows[0][0], 0)
        self.assertLess(rows[-1][1], shown["list"][1])
        pitch = (rows[-1][0] - rows[0][0]) / (rows_shown - 1)
        base_pitch = (base["rows"][-1][0] - base["rows"][0][0]) / (rows_shown - 1)
        self.assertNear([pitch], [base_pitch * scale], "row height")
        # Each piece of text (the entry, the list's arrow, the button's
        # label) whole: no smaller than its 96-dpi box scaled (a font may
        # draw a little wider at a larger size), and inside the window.
        self.assertEqual(len(shown["ink"]), len(base["ink"]), shown["ink"])
        width, height = shown["window"]
        for box, base_box in zip(shown["ink"], base["ink"]):
            size = (box[2] - box[0], box[3] - box[1])
            base_size = (base_box[2] - base_box[0], base_box[3] - base_box[1])
            self.assertTrue(all(s >= round(b * scale) - slack(round(b * scale))
                                for s, b in zip(size, base_size)),
                            f"text box {box} smaller than {base_box} scaled")
            self.assertTrue(box[0] > 0 and box[1] > 0 and box[2] < width and box[3] < height,
                            f"text at the edge: {box}")

    def assertGrowsByTheScale(self, icon, rows_shown=ROWS):
        """The TestCase's shown(dpi) at 144 and 192 against 96 scaled, and
        among the window's icons at each scale the file's own frames of the
        title bar's and the task switcher's sizes."""
        frames = ico_frames(icon)
        base = self.shown(96)
        for dpi in (96, 144, 192):
            scale = dpi / 96
            with self.subTest(dpi=dpi):
                result = base if dpi == 96 else self.shown(dpi)
                self.assertScaled(result, base, scale, rows_shown=rows_shown)
                self.assertIconsFromFrames(result["icons"], frames,
                                           (round(16 * scale), round(32 * scale)))

    def assertIconsFromFrames(self, icons, frames, sizes):
        """`sizes` among the icons, and every icon of a size the file holds
        drawn from the file's own frame of that size, not scaled from
        another."""
        self.assertLessEqual(set(sizes), {w for w, h, _ in icons})
        for w, h, pixels in icons:
            if w in frames:
                self.assertTrue(same_icon(pixels, frames[w]), f"the {w} px icon")
