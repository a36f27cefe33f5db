#!/usr/bin/env python3
"""Draws the demo node's four menu screens: sysop.ans, regular.ans and
their plain editions sysop.asc, regular.asc.

The screens are DOS text in code page 437 (CR LF line ends). Every screen
must fit the caller's 80 x 24 terminal and the door's 23-row local window
without scrolling, so each is at most 22 rows of at most 79 columns (a
character in column 80 makes many terminals wrap). The script refuses to
write a screen that breaks those limits, or a menu that disagrees with the
hot keys in welcomer.cfg.

Usage: make_screens.py [OUTPUT_DIR]   (default: this script's directory)
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_ROWS = 22
MAX_COLS = 79
ESC = "\x1b"

# The menu. Slot numbers are the door's hot-key slots; the action code is
# what the door writes into DOORS.TMP for that slot (slot 5 writes nothing).
# The words are this demo BBS's meaning of each code.
MENU = [
    # slot, key, code, caller's words, sysop's words
    (1, "M", "4", "Read your new mail", "Read new mail"),
    (2, "F", "6", "Look for new files", "Scan new files"),
    (3, "B", "5", "Read the bulletins", "Bulletins"),
    (4, "C", "0", "Continue to the main menu", "Main menu"),
    (5, "X", "-", "Skip, carry on with the logon", "Skip, no hand-over"),
]
SYSOP_ENTRY = (6, "S", "7", None, "Sysop menu")

# A 7 x 5 block font of our own: '#' full block, 'n' lower half, 'u' upper
# half.
FONT = {
    "W": ["##   ##", "##   ##", "## n ##", "##n#n##", "u##u##u"],
    "E": ["#######", "##     ", "#####  ", "##     ", "#######"],
    "L": ["##     ", "##     ", "##     ", "##     ", "#######"],
    "C": ["n######", "##     ", "##     ", "##     ", "u######"],
    "O": ["n#####n", "##   ##", "##   ##", "##   ##", "u#####u"],
    "M": ["##n n##", "#######", "## # ##", "##   ##", "##   ##"],
    "R": ["######n", "##   ##", "######u", "##  #n ", "##   ##"],
}
GLYPH_BYTES = {"#": 0xDB, "n": 0xDC, "u": 0xDF}

# Plain editions are 7-bit ASCII: a caller without ANSI often has no CP437
# glyphs either.
ASCII_FALLBACK = {
    0xDB: "#", 0xDC: "#", 0xDF: "#",
    0xB0: " ", 0xB1: ".", 0xB2: ":",
    0xC9: "+", 0xBB: "+", 0xC8: "+", 0xBC: "+", 0xC7: "+", 0xB6: "+",
    0xCD: "=", 0xC4: "-", 0xBA: "|", 0xAF: ">", 0xFA: ".", 0xFE: "*",
}


def sgr(*params):
    return ESC + "[" + ";".join(str(p) for p in params) + "m"


class Line:
    """One screen row as coloured runs; renders with or without ANSI."""

    def __init__(self):
        self.runs = []  # (sgr text, cp437 text as str of chars 0..255)

    def add(self, colour, text):
        self.runs.append((colour, text))
        return self

    def width(self):
        return sum(len(t) for _, t in self.runs)

    def ansi(self):
        out, last = [], None
        for colour, text in self.runs:
            if colour != last:
                out.append(colour)
                last = colour
            out.append(text)
        return "".join(out)

    def plain(self):
        text = "".join(t for _, t in self.runs)
        return "".join(ASCII_FALLBACK.get(ord(c), c) for c in text)


def ch(code):
    return chr(code)


def centre(width, text):
    left = (width - len(text)) // 2
    return " " * left + text + " " * (width - len(text) - left)


def title_bar(palette, caption):
    # A shaded bar that fades in from both edges around the caption.
    fade = ch(0xB0) * 2 + ch(0xB1) * 2 + ch(0xB2) * 2
    middle = MAX_COLS - 2 * len(fade)
    return (Line()
            .add(sgr(0, palette["bar"]), fade)
            .add(sgr(0, 30, palette["bar_bg"]), centre(middle, caption))
            .add(sgr(0, palette["bar"]), fade[::-1]))


def logo(palette, left):
    """Block letters with a one-cell drop shadow, a colour per row."""
    word = "WELCOMER"
    rows = [" ".join(FONT[c][r] for c in word) for r in range(5)]
    height, width = len(rows) + 1, len(rows[0]) + 1
    ink = [[rows[r][c] if r < 5 and c < len(rows[0]) else " "
            for c in range(width)] for r in range(height)]
    lines = []
    for r in range(height):
        line = Line().add(sgr(0), " " * left)
        for c in range(width):
            cell = ink[r][c]
            if cell != " ":
                line.add(palette["logo"][r], ch(GLYPH_BYTES[cell]))
            elif r > 0 and c > 0 and ink[r - 1][c - 1] != " ":
                line.add(sgr(0, 1, 30), ch(0xB0))
            else:
                line.add(sgr(0), " ")
        lines.append(line)
    return lines


def menu_box(palette, entries, sysop):
    """A double-line box holding the hot keys and what each one does."""
    inner = 52
    left = (MAX_COLS - inner - 2) // 2
    frame, fill = palette["frame"], palette["box_bg"]
    margin = (sgr(0), " " * left)

    def row(*runs):
        line = Line().add(*margin).add(frame, ch(0xBA))
        used = 0
        for colour, text in runs:
            line.add(colour, text)
            used += len(text)
        return line.add(fill, " " * (inner - used)).add(frame, ch(0xBA))

    def rule(corner_l, bar, corner_r):
        return (Line().add(*margin)
                .add(frame, ch(corner_l) + ch(bar) * inner + ch(corner_r)))

    heading = "Sysop logon menu" if sysop else "Where would you like to start?"
    lines = [rule(0xC9, 0xCD, 0xBB),
             row((palette["heading"], centre(inner, heading))),
             rule(0xC7, 0xC4, 0xB6)]

    def entry(key, code, words):
        runs = [(fill, "  "),
                (palette["bracket"], "["), (palette["key"], key),
                (palette["bracket"], "]"),
                (fill, "  "), (palette["words"], words)]
        if sysop:
            # The sysop sees which code each key hands to the BBS.
            note = "nothing written" if code == "-" else "code " + code
            used = sum(len(t) for _, t in runs)
            gap = inner - used - len(note) - 2
            runs += [(palette["dots"], " " + ch(0xFA) * (gap - 2) + " "),
                     (palette["code"], note), (fill, "  ")]
        return row(*runs)

    for _, key, code, caller_words, sysop_words in entries:
        lines.append(entry(key, code, sysop_words if sysop else caller_words))
    if sysop:
        _, key, code, _, words = SYSOP_ENTRY
        lines.append(rule(0xC7, 0xC4, 0xB6))
        lines.append(entry(key, code, words))
    lines.append(rule(0xC8, 0xCD, 0xBC))
    return lines


PALETTES = {
    # Regular callers: cool blues and cyans.
    "regular": {
        "bar": 36, "bar_bg": 46,
        "logo": [sgr(0, 1, 37), sgr(0, 1, 36), sgr(0, 1, 36), sgr(0, 36),
                 sgr(0, 34)],
        "frame": sgr(0, 1, 36, 44), "box_bg": sgr(0, 37, 44),
        "heading": sgr(0, 1, 37, 44), "bracket": sgr(0, 36, 44),
        "key": sgr(0, 1, 33, 44), "words": sgr(0, 1, 37, 44),
        "dots": sgr(0, 36, 44), "code": sgr(0, 36, 44),
        "tag": sgr(0, 36), "prompt": sgr(0, 1, 37),
    },
    # The sysop: warm reds and yellows, so the two are never confused.
    "sysop": {
        "bar": 33, "bar_bg": 43,
        "logo": [sgr(0, 1, 37), sgr(0, 1, 33), sgr(0, 1, 33), sgr(0, 33),
                 sgr(0, 31)],
        "frame": sgr(0, 1, 33, 41), "box_bg": sgr(0, 37, 41),
        "heading": sgr(0, 1, 37, 41), "bracket": sgr(0, 33, 41),
        "key": sgr(0, 1, 37, 41), "words": sgr(0, 1, 33, 41),
        "dots": sgr(0, 33, 41), "code": sgr(0, 1, 37, 41),
        "tag": sgr(0, 33), "prompt": sgr(0, 1, 37),
    },
}


def screen(kind):
    sysop = kind == "sysop"
    palette = PALETTES[kind]
    lines = [title_bar(palette, "Welcomer Demo BBS")]
    lines += logo(palette, 7)
    tag = ("welcome back, sysop" if sysop
           else "welcome, caller - glad to see you")
    dash = ch(0xC4) * 3
    lines.append(Line().add(palette["tag"], centre(MAX_COLS, dash + " " + tag + " " + dash)))
    lines.append(Line())
    lines += menu_box(palette, MENU, sysop)
    lines.append(Line())
    lines.append(Line().add(sgr(0), " " * 13)
                 .add(palette["prompt"], "Press the key of your choice: "))
    return lines


def encode(text):
    return text.encode("latin-1")  # chars 0..255 are the CP437 bytes


def render(lines, ansi):
    rows = []
    for line in lines:
        if line.width() > MAX_COLS:
            raise SystemExit("a row is %d columns wide" % line.width())
        rows.append(line.ansi() if ansi else line.plain().rstrip())
    if len(rows) > MAX_ROWS:
        raise SystemExit("screen has %d rows" % len(rows))
    if ansi:
        rows[0] = sgr(0) + rows[0]
        rows[-1] += sgr(0)
    else:
        rows[-1] = lines[-1].plain()  # the cursor waits after the prompt
    return encode("\r\n".join(rows) + "\r\n")


def configured_keys(cfg_path):
    keys = {}
    with open(cfg_path, "rb") as f:
        for raw in f.read().split(b"\n"):
            m = re.match(rb"KEY([1-6])=(.*?)\r?$", raw.strip(b" "))
            if m and int(m.group(1)) not in keys:
                keys[int(m.group(1))] = m.group(2).decode("latin-1").upper()
    return keys


def check_against_config(cfg_path):
    keys = configured_keys(cfg_path)
    for slot, key, *_ in MENU + [SYSOP_ENTRY]:
        if keys.get(slot) != key:
            raise SystemExit("%s: KEY%d is %r but the screens offer %r"
                             % (cfg_path, slot, keys.get(slot), key))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    check_against_config(os.path.join(HERE, "welcomer.cfg"))
    for kind in ("sysop", "regular"):
        lines = screen(kind)
        for ext, ansi in ((".ans", True), (".asc", False)):
            with open(os.path.join(out, kind + ext), "wb") as f:
                f.write(render(lines, ansi))


if __name__ == "__main__":
    main()
