#!/usr/bin/env python3
"""Draws the recorder's display pictures: the transport and state images, the toolbar strips,
the bookmark icons and the thin view's digit strips, into resources/corvane/art.

    make_display_art.py [out-folder]

The pictures are plain vector drawings (SVG) on a transparent background, except the digit
strips, which are pixel fonts (XPM) on a uniform white background. Run it again after a change
and commit what it writes."""
import sys
from pathlib import Path

OUT = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources/corvane/art"

INK = "#1d3557"
GREY = "#9a9a9a"
RED = "#d62828"
GREEN = "#2a9d3a"
BLUE = "#1f6fb2"
AMBER = "#e09f1f"


# ---------------------------------------------------------------- glyphs on a 16 x 16 grid

def tri_r(x, y, w, h, c):
    return f'<path d="M{x} {y}L{x + w} {y + h / 2}L{x} {y + h}Z" fill="{c}"/>'


def tri_l(x, y, w, h, c):
    return f'<path d="M{x + w} {y}L{x} {y + h / 2}L{x + w} {y + h}Z" fill="{c}"/>'


def rect(x, y, w, h, c, extra=""):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{c}" {extra}/>'


def circle(cx, cy, r, c, extra=""):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{c}" {extra}/>'


def line(x1, y1, x2, y2, c, w=1.6):
    return f'<path d="M{x1} {y1}L{x2} {y2}" stroke="{c}" stroke-width="{w}" stroke-linecap="round" fill="none"/>'


def text(x, y, s, c, size=7):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans, sans-serif" font-weight="bold" '
            f'font-size="{size}" fill="{c}" text-anchor="middle">{s}</text>')


def play(c):
    return tri_r(4, 2, 10, 12, c)


def stop(c):
    return rect(3, 3, 10, 10, c, 'rx="1"')


def pause(c):
    return rect(3, 2, 4, 12, c) + rect(9, 2, 4, 12, c)


def paused(c):
    return rect(3, 2, 4, 12, AMBER if c != GREY else c) + rect(9, 2, 4, 12, AMBER if c != GREY else c)


def record(c):
    return circle(8, 8, 5.5, RED if c != GREY else c)


def begin(c):
    return rect(2, 2, 2.5, 12, c) + tri_l(5, 2, 9, 12, c)


def end(c):
    return tri_r(2, 2, 9, 12, c) + rect(11.5, 2, 2.5, 12, c)


def left(c):
    return tri_l(0.5, 3, 7.5, 10, c) + tri_l(7.5, 3, 7.5, 10, c)


def right(c):
    return tri_r(1, 3, 7.5, 10, c) + tri_r(8, 3, 7.5, 10, c)


def plus(c):
    return rect(7, 3, 2.4, 10, c) + rect(3, 6.8, 10, 2.4, c)


def minus(c):
    return rect(3, 6.8, 10, 2.4, c)


def ear(c):
    # sound activation: three arcs of sound beside the dot
    return ''.join(f'<path d="M{11 + i * 1.6} {4 - i}A{4 + i} {4 + i} 0 0 1 {11 + i * 1.6} {12 + i}" '
                   f'stroke="{c}" stroke-width="1.1" fill="none"/>' for i in range(2))


def clock(c):
    return circle(12, 12, 3.6, "#ffffff", f'stroke="{c}" stroke-width="1"') + line(12, 12, 12, 9.6, c, 0.9) + \
        line(12, 12, 13.8, 12, c, 0.9)


def record_sa(c):
    return circle(6, 8, 4.5, RED if c != GREY else c) + ear(c if c == GREY else INK)


def record_as(c):
    return circle(7, 7, 5, RED if c != GREY else c) + clock(c if c == GREY else INK)


def record_both(c):
    return circle(5.5, 6, 4, RED if c != GREY else c) + ear(c if c == GREY else INK) + clock(c if c == GREY else INK)


def speaker(c):
    return f'<path d="M2 6H5L9 2V14L5 10H2Z" fill="{c}"/>' + \
        f'<path d="M11 5A4 4 0 0 1 11 11" stroke="{c}" stroke-width="1.4" fill="none"/>' + \
        f'<path d="M12.5 3A6.5 6.5 0 0 1 12.5 13" stroke="{c}" stroke-width="1.2" fill="none"/>'


def microphone(c):
    return rect(6, 1.5, 4, 8, c, 'rx="2"') + \
        f'<path d="M4 7.5A4 4 0 0 0 12 7.5" stroke="{c}" stroke-width="1.3" fill="none"/>' + \
        rect(7.4, 11, 1.2, 2.5, c) + rect(5, 13.5, 6, 1.3, c)


def document(c, fill="#ffffff"):
    return f'<path d="M3 1.5H10L13 4.5V14.5H3Z" fill="{fill}" stroke="{c}" stroke-width="1"/>' + \
        f'<path d="M10 1.5V4.5H13" fill="none" stroke="{c}" stroke-width="1"/>'


def wave(c, y=9):
    return f'<path d="M4.5 {y}Q5.5 {y - 4} 6.5 {y}T8.5 {y}T10.5 {y}T12 {y}" stroke="{c}" stroke-width="1" fill="none"/>'


def file_pic(c):
    return document(c) + wave(BLUE if c != GREY else c)


def sel_pic(c):
    return document(c) + rect(6, 5.5, 4, 7, "#ffd166" if c != GREY else "#dddddd") + wave(BLUE if c != GREY else c)


def state_letter(letter, sa):
    def g(c):
        s = circle(6, 8, 5, RED) + text(6, 10.6, letter, "#ffffff", 7.5)
        return s + (ear(INK) if sa else "")
    return g


def playing_state(c):
    return tri_r(3, 2, 10, 12, GREEN)


def cancel(c, pressed=False):
    ring = "#7a1010" if pressed else RED
    return circle(8, 8, 6.5, ring) + line(5, 5, 11, 11, "#ffffff", 2) + line(11, 5, 5, 11, "#ffffff", 2)


def blank(c):
    return ""


# markers panel buttons
def mark_set_left(c):
    return rect(3, 2, 2, 12, c) + rect(3, 2, 5, 2, c) + rect(3, 12, 5, 2, c) + tri_r(9, 5, 5, 6, BLUE)


def mark_go_left(c):
    return rect(3, 2, 2, 12, c) + tri_l(6, 4, 8, 8, GREEN)


def mark_clear(c):
    return rect(2, 6, 12, 4, "#ffd166") + line(4, 3, 12, 13, RED, 1.8) + line(12, 3, 4, 13, RED, 1.8)


def mark_go_right(c):
    return rect(11, 2, 2, 12, c) + tri_r(2, 4, 8, 8, GREEN)


def mark_set_right(c):
    return rect(11, 2, 2, 12, c) + rect(8, 2, 5, 2, c) + rect(8, 12, 5, 2, c) + tri_l(2, 5, 5, 6, BLUE)


def disk(c):
    return f'<path d="M2 2H12L14 4V14H2Z" fill="{BLUE}"/>' + rect(4.5, 2, 6, 4, "#ffffff") + \
        rect(4, 9, 8, 5, "#e8eef5")


def save_sel(c):
    return disk(c) + rect(5, 10, 6, 3, "#ffd166")


def delete(c):
    return line(3, 3, 13, 13, RED, 2.4) + line(13, 3, 3, 13, RED, 2.4)


def cut(c):
    return circle(4.5, 12, 2.2, "none", f'stroke="{c}" stroke-width="1.4"') + \
        circle(11.5, 12, 2.2, "none", f'stroke="{c}" stroke-width="1.4"') + \
        line(6, 10.5, 11.5, 2, c, 1.4) + line(10, 10.5, 4.5, 2, c, 1.4)


def copy(c):
    return document(c, "#ffffff").replace('M3 1.5H10L13 4.5V14.5H3Z', 'M1.5 1.5H8L10 3.5V11.5H1.5Z') + \
        f'<path d="M5.5 4.5H12L14.5 7V14.5H5.5Z" fill="#ffffff" stroke="{c}" stroke-width="1"/>'


def paste(c):
    return rect(2.5, 3, 9, 11.5, "#c89b5a", 'rx="1"') + rect(5, 1.5, 4, 3, GREY) + \
        f'<path d="M7 6.5H13L14.5 8V14.5H7Z" fill="#ffffff" stroke="{c}" stroke-width="1"/>'


def auto_stop(c):
    return tri_r(1.5, 3, 7, 10, GREEN) + rect(9.5, 3, 5, 10, RED)


def mail(c):
    return rect(1.5, 3.5, 13, 9, "#ffffff", f'stroke="{c}" stroke-width="1"') + \
        f'<path d="M1.5 3.5L8 9L14.5 3.5" stroke="{c}" stroke-width="1" fill="none"/>'


# main toolbar buttons
def new_file(c):
    return document(c) + plus(AMBER).replace('x="7"', 'x="9"', 0)


def open_file(c):
    return f'<path d="M1 4H6L7.5 5.5H14V13.5H1Z" fill="{AMBER}"/>' + f'<path d="M3 7.5H15.5L13.5 13.5H1Z" fill="#f4c46a"/>'


def save_as(c):
    return disk(c) + f'<path d="M9 13L14.5 7.5L16 9L10.5 14.5H9Z" fill="{INK}"/>'


def overwrite(c):
    return circle(8, 8, 6, RED) + text(8, 10.8, "O", "#ffffff", 8)


def append(c):
    return circle(6, 8, 4.5, RED) + tri_r(11, 4, 4.5, 8, INK)


def apause(c):
    return pause(INK) + text(12, 15.5, "A", AMBER, 7)


def undo(c):
    return f'<path d="M5 4L1.5 7.5L5 11" stroke="{BLUE}" stroke-width="1.8" fill="none"/>' + \
        f'<path d="M2 7.5H10A4 4 0 0 1 10 15.5H7" stroke="{BLUE}" stroke-width="1.8" fill="none"/>'


def redo(c):
    return f'<path d="M11 4L14.5 7.5L11 11" stroke="{BLUE}" stroke-width="1.8" fill="none"/>' + \
        f'<path d="M14 7.5H6A4 4 0 0 0 6 15.5H9" stroke="{BLUE}" stroke-width="1.8" fill="none"/>'


def bookmark(c):
    return f'<path d="M4 1.5H12V14.5L8 11L4 14.5Z" fill="{BLUE}"/>'


def bookmark_interval(c):
    return f'<path d="M2 1.5H7V14.5L4.5 12L2 14.5Z" fill="{BLUE}"/>' + \
        f'<path d="M9 1.5H14V14.5L11.5 12L9 14.5Z" fill="{GREEN}"/>' + rect(6, 7, 4, 1.6, INK)


def thin(c):
    return rect(1, 5, 14, 6, "#ffffff", f'stroke="{c}" stroke-width="1"') + tri_r(3, 6.5, 3, 3, GREEN) + \
        rect(7, 6.5, 3, 3, c)


def unthin(c):
    return rect(1.5, 1.5, 13, 13, "#ffffff", f'stroke="{c}" stroke-width="1"') + rect(1.5, 1.5, 13, 3, BLUE)


def close_x(c):
    return line(4, 4, 12, 12, c, 2) + line(12, 4, 4, 12, c, 2)


def options(c):
    teeth = ''.join(f'<rect x="7" y="0.8" width="2" height="3" fill="{c}" transform="rotate({a} 8 8)"/>'
                    for a in range(0, 360, 45))
    return teeth + circle(8, 8, 5, c) + circle(8, 8, 2, "#ffffff")


def book_new(c):
    return bookmark(c) + plus(AMBER).replace('x="7"', 'x="10"', 0).replace('x="3"', 'x="6"', 0)


def book_interval(c):
    return bookmark_interval(c)


def book_delete(c):
    return bookmark(c) + line(8, 7, 15, 14, RED, 2) + line(15, 7, 8, 14, RED, 2)


def book_reposition(c):
    return bookmark(c) + f'<path d="M9 12H15M13 10L15 12L13 14" stroke="{INK}" stroke-width="1.4" fill="none"/>'


def book_save_interval(c):
    return disk(c) + bookmark_interval(c).replace('fill="#1f6fb2"', 'fill="#ffd166"', 1)


def book_prev(c):
    return bookmark(c).replace('M4 1.5H12', 'M8 1.5H15').replace('V14.5L8 11L4 14.5Z', 'V14.5L11.5 11L8 14.5Z') + \
        tri_l(1, 4, 6, 8, GREEN)


def book_current(c):
    return bookmark(c) + circle(8, 6, 2, "#ffffff")


def book_next(c):
    return f'<path d="M1 1.5H8V14.5L4.5 11L1 14.5Z" fill="{BLUE}"/>' + tri_r(9, 4, 6, 8, GREEN)


def book_select(c):
    return rect(1, 5, 14, 6, "#ffd166") + rect(1, 2, 1.5, 12, INK) + rect(13.5, 2, 1.5, 12, INK)


def book_scroll(c):
    return bookmark(c) + f'<path d="M12 2V14M10 12L12 14.5L14 12" stroke="{INK}" stroke-width="1.3" fill="none"/>'


def book_find(c):
    return circle(6.5, 6.5, 4.5, "none", f'stroke="{INK}" stroke-width="1.6"') + line(10, 10, 14.5, 14.5, INK, 2.2)


# ---------------------------------------------------------------- files

def svg(body, w=16, h=16, vw=None, vh=None):
    vw = vw or w
    vh = vh or h
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {vw} {vh}">'
            f'{body}</svg>\n')


def strip(glyphs, cell, colour=INK):
    body = ''.join(f'<g transform="translate({i * 16} 0)">{g(colour)}</g>' for i, g in enumerate(glyphs))
    n = len(glyphs)
    return svg(body, n * cell, cell, n * 16, 16)


def write(name, data):
    (OUT / name).write_text(data)


SINGLE = {
    # name: (glyph, size)
    "play": play, "stop": stop, "begin": begin, "end": end, "left": left, "right": right,
    "pause": pause, "paused": paused, "record": record, "record-sa": record_sa, "record-as": record_as,
    "record-both": record_both, "play-volume": speaker, "record-volume": microphone,
    "file": file_pic, "selection": sel_pic, "state-playing": playing_state,
    "state-insert": state_letter("I", False), "state-overwrite": state_letter("O", False),
    "state-append": state_letter("A", False), "state-insert-sa": state_letter("I", True),
    "state-overwrite-sa": state_letter("O", True), "state-append-sa": state_letter("A", True),
    "cancel": cancel, "cancel-pressed": lambda c: cancel(c, True), "blank": blank,
    "speed-up": plus, "speed-down": minus, "close": close_x, "unthin": unthin,
    "bookmark": bookmark, "bookmark-interval": bookmark_interval,
}
DISABLED = ["play", "stop", "begin", "end", "left", "right", "pause", "record", "record-sa", "record-as",
            "record-both", "file", "selection", "speed-up", "speed-down"]

MARKS = [mark_set_left, mark_go_left, mark_clear, mark_go_right, mark_set_right, save_sel, delete, cut, copy,
         paste, auto_stop]
MARKS_PLAYER = [mark_set_left, mark_go_left, mark_clear, mark_go_right, mark_set_right, save_sel, copy, auto_stop]
MAIN = [new_file, open_file, disk, save_as, play, pause, stop, record, overwrite, append, apause, undo, redo,
        bookmark, thin, options, mail]
BOOK = [book_new, book_interval, book_delete, book_reposition, book_save_interval, book_prev, book_current,
        book_next, book_select, book_scroll, book_find]

# 5 x 7 digit glyphs, drawn into cells of 5 x 9 (normal) or 6 x 11 (large fonts)
DIGITS = [
    [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
]


def digit_strip(name, cw, ch):
    rows = []
    top = 1
    for y in range(ch):
        row = []
        for d in range(10):
            for x in range(cw):
                gy = y - top
                if ch == 11:
                    gy = (y - top) * 7 // 9 if 0 <= y - top < 9 else -1
                on = 0 <= gy < 7 and x < 5 and DIGITS[d][gy][x] == "#"
                row.append("k" if on else ".")
        rows.append("".join(row))
    body = ",\n".join(f'"{r}"' for r in rows)
    return (f"/* XPM */\nstatic char *{name}[] = {{\n\"{cw * 10} {ch} 2 1\",\n\". c #FFFFFF\",\n\"k c #000000\",\n"
            f"{body}\n}};\n")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, g in SINGLE.items():
        write(name + ".svg", svg(g(INK)))
    for name in DISABLED:
        write(name + "-off.svg", svg(SINGLE[name](GREY)))
    write("marks16.svg", strip(MARKS, 16))
    write("marks20.svg", strip(MARKS, 20))
    write("marks-player16.svg", strip(MARKS_PLAYER, 16))
    write("marks-player20.svg", strip(MARKS_PLAYER, 20))
    write("mail16.svg", strip([mail], 16))
    write("mail20.svg", strip([mail], 20))
    write("toolbar16.svg", strip(MAIN, 16))
    write("toolbar20.svg", strip(MAIN, 20))
    write("book16.svg", strip(BOOK, 16))
    write("book20.svg", strip(BOOK, 20))
    write("digits5x9.xpm", digit_strip("digits5x9", 5, 9))
    write("digits6x11.xpm", digit_strip("digits6x11", 6, 11))


if __name__ == "__main__":
    main()
