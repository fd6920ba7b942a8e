#!/usr/bin/env python3
"""Our resource compiler: turns a program's resource scripts into one C++ source that
registers its dialogs, menus, accelerator tables, icons and bitmaps with the window layer
(platform/ui/Resource.h).

    genrc.py -o out.cpp [--defs header.h]... script.rc...

The scripts use a subset of the usual resource-script form:

  - preprocessor lines: #include "name.h" (the header's #define NAME value lines give
    symbolic ids; a header of the folder may be shared with the program's C++ code, and
    several scripts may include one header, but no two headers give a name different values),
    #define, #ifdef / #ifndef / #if 0 / #if 1 / #else / #endif; other lines starting
    with '#' (#pragma, #include <...>) are ignored;
  - id DIALOG|DIALOGEX x, y, cx, cy [, help] with STYLE, EXSTYLE, CAPTION, FONT, MENU
    and a BEGIN/END (or {}) block of control statements: CONTROL, PUSHBUTTON,
    DEFPUSHBUTTON, LTEXT, RTEXT, CTEXT, EDITTEXT, COMBOBOX, LISTBOX, GROUPBOX, CHECKBOX,
    AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, ICON;
  - id MENU|MENUEX with POPUP, MENUITEM and MENUITEM SEPARATOR;
  - id ACCELERATORS with "key", id [, VIRTKEY, CONTROL, SHIFT, ALT, NOINVERT, ASCII];
  - id ICON|BITMAP "file" ["theme name"] (a PNG, XPM or SVG of the script's folder; the
    optional second text names the desktop icon theme's picture that stands in for it when
    the theme has one);
  - id TOOLBAR cx, cy with BUTTON id and SEPARATOR lines (the buttons of the bitmap of
    the same id, cx x cy pixels each);
  - LANGUAGE statements are accepted and ignored.

Strings of the program live in the string table files (tools/genstrings.py), not here.
Numbers are decimal or hexadecimal (with an optional L or U suffix); expressions may use
| & + - ~ and parentheses, and style lists may clear bits with NOT.
"""
import argparse
import re
import sys
from pathlib import Path


class RcError(Exception):
    pass


# ---------------------------------------------------------------- symbols

class Symbols:
    def __init__(self):
        self.raw = {}      # name -> (expression text, where)
        self.cache = {}

    def define(self, name, text, where):
        # one name, one value: a second header that gives a name another value would make the
        # scripts' ids differ from the code's that includes the other header
        old = self.raw.get(name)
        if old and " ".join(old[0].split()) != " ".join(text.split()):
            raise RcError(f"{where}: {name} is {text.strip()} here but {old[0]} at {old[1]}")
        self.raw[name] = (text.strip(), where)
        self.cache.pop(name, None)

    def has(self, name):
        return name in self.raw

    def value(self, name, where, active=()):
        if name in self.cache:
            return self.cache[name]
        if name not in self.raw:
            raise RcError(f"{where}: unknown symbol {name}")
        if name in active:
            raise RcError(f"{where}: {name} is defined in terms of itself")
        text, defined_at = self.raw[name]
        toks = tokenize(text, defined_at)
        parser = ExprParser(toks, self, defined_at, tuple(active) + (name,))
        v = parser.expr()
        if not parser.at_end():
            raise RcError(f"{defined_at}: cannot evaluate {name} = {text}")
        self.cache[name] = v
        return v


DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(\s+(.*))?$")


def read_defines(path, symbols, quiet):
    """Takes every #define NAME value of a header; values are evaluated when used."""
    lines = logical_lines(Path(path).read_text(encoding="utf-8"))
    for n, line in lines:
        m = DEFINE.match(line)
        if not m or "(" in m.group(1):
            continue
        text = strip_comments(m.group(3) or "").strip()
        if not text:
            continue
        symbols.define(m.group(1), text, f"{path}:{n}")


def logical_lines(text):
    """Joins lines continued with a backslash; yields (first line number, text)."""
    out, buf, start = [], "", 0
    for n, line in enumerate(text.splitlines(), 1):
        if not buf:
            start = n
        if line.endswith("\\"):
            buf += line[:-1] + " "
            continue
        out.append((start, buf + line))
        buf = ""
    if buf:
        out.append((start, buf))
    return out


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text)
    i = text.find("//")
    return text if i < 0 else text[:i]


# ---------------------------------------------------------------- tokens

TOKEN = re.compile(
    r'\s*(?:(?P<str>"(?:[^"\\]|\\.|"")*")|(?P<num>0[xX][0-9A-Fa-f]+[LlUu]*|\d+[LlUu]*)'
    r"|(?P<name>[A-Za-z_][\w.]*)|(?P<op>[,|&+\-~(){}]))"
)


class Tok:
    def __init__(self, kind, text, where):
        self.kind, self.text, self.where = kind, text, where

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def tokenize(text, where):
    toks, pos = [], 0
    text = text.rstrip()
    while pos < len(text):
        if text[pos].isspace():
            pos += 1
            continue
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise RcError(f"{where}: unexpected character {text[pos]!r}")
        kind = m.lastgroup
        toks.append(Tok(kind, m.group(kind), where))
        pos = m.end()
    return toks


def unquote(tok):
    body = tok.text[1:-1]
    out, i = [], 0
    escapes = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "a": "\b", "0": "\0"}
    while i < len(body):
        c = body[i]
        if c == '"' and i + 1 < len(body) and body[i + 1] == '"':
            out.append('"')
            i += 2
            continue
        if c == "\\" and i + 1 < len(body):
            e = body[i + 1]
            if e in escapes:
                out.append(escapes[e])
                i += 2
                continue
            raise RcError(f"{tok.where}: unknown escape \\{e} in {tok.text}")
        out.append(c)
        i += 1
    return "".join(out)


def number(tok):
    t = tok.text.rstrip("LlUu")
    return int(t, 16) if t[:2] in ("0x", "0X") else int(t, 10)


class ExprParser:
    """Integer expressions over numbers and symbols: | & + - ~ ( )."""

    def __init__(self, toks, symbols, where, active=()):
        self.toks, self.i, self.symbols, self.where, self.active = toks, 0, symbols, where, active

    def at_end(self):
        return self.i >= len(self.toks)

    def peek(self):
        return None if self.at_end() else self.toks[self.i]

    def take(self):
        t = self.peek()
        if t is None:
            raise RcError(f"{self.where}: expression ends too soon")
        self.i += 1
        return t

    def expr(self):
        v = self.and_expr()
        while self.peek() is not None and self.peek().text == "|":
            self.take()
            v |= self.and_expr()
        return v

    def and_expr(self):
        v = self.sum()
        while self.peek() is not None and self.peek().text == "&":
            self.take()
            v &= self.sum()
        return v

    def sum(self):
        v = self.unary()
        while self.peek() is not None and self.peek().text in "+-" and self.peek().kind == "op":
            op = self.take().text
            r = self.unary()
            v = v + r if op == "+" else v - r
        return v

    def unary(self):
        t = self.take()
        if t.kind == "op" and t.text == "~":
            return ~self.unary() & 0xFFFFFFFF
        if t.kind == "op" and t.text == "-":
            return -self.unary()
        if t.kind == "op" and t.text == "(":
            v = self.expr()
            if self.take().text != ")":
                raise RcError(f"{t.where}: ')' expected")
            return v
        if t.kind == "num":
            return number(t)
        if t.kind == "name":
            return self.symbols.value(t.text, t.where, self.active)
        raise RcError(f"{t.where}: number or symbol expected, found {t.text}")


# ---------------------------------------------------------------- the script reader

class Script:
    """The tokens of one script after the preprocessor, as a stream with look-ahead."""

    def __init__(self, path, symbols):
        self.path = Path(path)
        self.symbols = symbols
        self.toks = []
        self.i = 0
        self._preprocess(self.path)

    def _preprocess(self, path):
        text = Path(path).read_text(encoding="utf-8")
        # block comments, keeping line numbers
        text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
        stack = []  # each: (active, seen_true)
        for n, line in logical_lines(text):
            where = f"{path}:{n}"
            line = strip_comments_keep_strings(line)
            s = line.strip()
            active = all(a for a, _ in stack)
            if s.startswith("#"):
                words = s[1:].split(None, 1)
                d = words[0] if words else ""
                arg = words[1].strip() if len(words) > 1 else ""
                if d in ("ifdef", "ifndef"):
                    cond = self.symbols.has(arg) == (d == "ifdef")
                    stack.append((cond, cond))
                elif d == "if":
                    try:
                        cond = bool(ExprParser(tokenize(arg, where), self.symbols, where).expr())
                    except RcError:
                        cond = False
                    stack.append((cond, cond))
                elif d == "else":
                    if not stack:
                        raise RcError(f"{where}: #else without #if")
                    _, seen = stack.pop()
                    stack.append((not seen, True))
                elif d == "endif":
                    if not stack:
                        raise RcError(f"{where}: #endif without #if")
                    stack.pop()
                elif not active:
                    continue
                elif d == "include":
                    m = re.match(r'^"([^"]+)"$', arg)
                    if m:
                        inc = (Path(path).parent / m.group(1))
                        if not inc.is_file():
                            raise RcError(f"{where}: cannot find {m.group(1)}")
                        if inc.suffix in (".h", ".hpp"):
                            read_defines(inc, self.symbols, True)
                        else:
                            self._preprocess(inc)
                elif d == "define":
                    m = DEFINE.match(s)
                    if m and m.group(3):
                        self.symbols.define(m.group(1), m.group(3), where)
                continue
            if not active or not s:
                continue
            self.toks.extend(tokenize(s, where))
        if stack:
            raise RcError(f"{path}: #if without #endif")

    # stream
    def at_end(self):
        return self.i >= len(self.toks)

    def peek(self, k=0):
        j = self.i + k
        return self.toks[j] if j < len(self.toks) else None

    def take(self):
        t = self.peek()
        if t is None:
            raise RcError(f"{self.path}: the script ends too soon")
        self.i += 1
        return t

    def where(self):
        t = self.peek()
        return t.where if t else str(self.path)

    def is_word(self, *words, k=0):
        t = self.peek(k)
        return t is not None and t.kind == "name" and t.text.upper() in words

    def is_op(self, op, k=0):
        t = self.peek(k)
        return t is not None and t.kind == "op" and t.text == op

    def expect_op(self, op):
        t = self.take()
        if t.kind != "op" or t.text != op:
            raise RcError(f"{t.where}: '{op}' expected, found {t.text}")

    def comma(self):
        """Takes an optional comma (the form allows them to be left out in places)."""
        if self.is_op(","):
            self.take()

    def string(self):
        t = self.take()
        if t.kind != "str":
            raise RcError(f"{t.where}: a quoted text expected, found {t.text}")
        return unquote(t)

    def begin(self):
        if self.is_op("{"):
            self.take()
        elif self.is_word("BEGIN"):
            self.take()
        else:
            raise RcError(f"{self.where()}: BEGIN expected")

    def is_end(self):
        return self.is_op("}") or self.is_word("END")

    def end(self):
        if not self.is_end():
            raise RcError(f"{self.where()}: END expected")
        self.take()

    def _expr_toks(self):
        """The tokens of one expression: up to a comma or a line's end at a keyword."""
        toks, depth = [], 0
        while not self.at_end():
            t = self.peek()
            # a value may go on over lines only after or before an operator
            if toks and depth == 0 and t.where != toks[-1].where and toks[-1].kind != "op" and t.kind != "op":
                break
            if t.kind == "op" and t.text == "," and depth == 0:
                break
            if t.kind == "op" and t.text in "{}":
                break
            if t.kind == "str":
                break
            if t.kind == "op" and t.text == "(":
                depth += 1
            if t.kind == "op" and t.text == ")":
                depth -= 1
            toks.append(self.take())
        if not toks:
            raise RcError(f"{self.where()}: a value expected")
        return toks

    def value(self):
        toks = self._expr_toks()
        p = ExprParser(toks, self.symbols, toks[0].where)
        v = p.expr()
        if not p.at_end():
            raise RcError(f"{toks[0].where}: cannot read the value")
        return v

    def style(self, default):
        """A style list: terms joined by |, each may be NOT term (clears its bits)."""
        toks = self._expr_toks()
        value, i, where = default, 0, toks[0].where
        while i < len(toks):
            clear = False
            if toks[i].kind == "name" and toks[i].text.upper() == "NOT":
                clear = True
                i += 1
            j, depth = i, 0
            while j < len(toks) and not (depth == 0 and toks[j].text == "|" and toks[j].kind == "op"):
                if toks[j].text == "(":
                    depth += 1
                elif toks[j].text == ")":
                    depth -= 1
                j += 1
            part = toks[i:j]
            if not part:
                raise RcError(f"{where}: a style expected")
            p = ExprParser(part, self.symbols, where)
            v = p.expr() & 0xFFFFFFFF
            if not p.at_end():
                raise RcError(f"{where}: cannot read the style")
            value = (value & ~v) if clear else (value | v)
            i = j + 1
        return value & 0xFFFFFFFF

    def resource_id(self):
        t = self.take()
        if t.kind == "num":
            return number(t)
        if t.kind == "name":
            return self.symbols.value(t.text, t.where)
        raise RcError(f"{t.where}: a resource id expected, found {t.text}")


def strip_comments_keep_strings(line):
    out, i, in_str = [], 0, False
    while i < len(line):
        c = line[i]
        if in_str:
            out.append(c)
            if c == "\\" and i + 1 < len(line):
                out.append(line[i + 1])
                i += 2
                continue
            if c == '"':
                if i + 1 < len(line) and line[i + 1] == '"':
                    out.append('"')
                    i += 2
                    continue
                in_str = False
            i += 1
            continue
        if c == '"':
            in_str = True
        elif line.startswith("//", i):
            break
        out.append(c)
        i += 1
    return "".join(out)


# ---------------------------------------------------------------- resources

def sym(script, name):
    return script.symbols.value(name, script.where())


PREDEFINED_CLASSES = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR"}


def control_class(name):
    return name.upper() if name.upper() in PREDEFINED_CLASSES else name


def read_dialog(script, rid, extended):
    s = sym
    x = script.value(); script.comma()
    y = script.value(); script.comma()
    cx = script.value(); script.comma()
    cy = script.value()
    if extended and script.is_op(","):
        script.take()
        script.value()  # help id
    d = {"id": rid, "x": x, "y": y, "cx": cx, "cy": cy, "caption": "", "font": None, "size": 0, "menu": 0,
         "exstyle": 0, "items": []}
    style = None
    has_caption = False
    while not (script.is_op("{") or script.is_word("BEGIN")):
        kw = script.take()
        word = kw.text.upper() if kw.kind == "name" else ""
        if word == "STYLE":
            style = script.style(0)
        elif word == "EXSTYLE":
            d["exstyle"] = script.style(0)
        elif word == "CAPTION":
            d["caption"] = script.string()
            has_caption = True
        elif word == "FONT":
            d["size"] = script.value(); script.comma()
            d["font"] = script.string()
            while script.is_op(","):  # weight, italic, character set
                script.take()
                script.value()
        elif word == "MENU":
            d["menu"] = script.resource_id()
        elif word in ("LANGUAGE",):
            script.value(); script.comma(); script.value()
        elif word in ("CHARACTERISTICS", "VERSION"):
            script.value()
        else:
            raise RcError(f"{kw.where}: unknown dialog statement {kw.text}")
    if style is None:
        style = s(script, "WS_POPUP") | s(script, "WS_BORDER") | s(script, "WS_SYSMENU")
    if has_caption:
        style |= s(script, "WS_CAPTION")
    if d["font"] is not None:
        style |= s(script, "DS_SETFONT")
    d["style"] = style
    script.begin()
    while not script.is_end():
        d["items"].append(read_control(script))
    script.end()
    return d


def read_control(script):
    s = lambda n: sym(script, n)  # noqa: E731
    kw = script.take()
    word = kw.text.upper() if kw.kind == "name" else ""
    base = s("WS_CHILD") | s("WS_VISIBLE")
    tab = s("WS_TABSTOP")
    simple = {
        "LTEXT": ("STATIC", s("SS_LEFT") | s("WS_GROUP")),
        "RTEXT": ("STATIC", s("SS_RIGHT") | s("WS_GROUP")),
        "CTEXT": ("STATIC", s("SS_CENTER") | s("WS_GROUP")),
        "PUSHBUTTON": ("BUTTON", s("BS_PUSHBUTTON") | tab),
        "DEFPUSHBUTTON": ("BUTTON", s("BS_DEFPUSHBUTTON") | tab),
        "CHECKBOX": ("BUTTON", s("BS_CHECKBOX") | tab),
        "AUTOCHECKBOX": ("BUTTON", s("BS_AUTOCHECKBOX") | tab),
        "RADIOBUTTON": ("BUTTON", s("BS_RADIOBUTTON") | tab),
        "AUTORADIOBUTTON": ("BUTTON", s("BS_AUTORADIOBUTTON") | tab),
        "GROUPBOX": ("BUTTON", s("BS_GROUPBOX")),
    }
    no_text = {
        "EDITTEXT": ("EDIT", s("ES_LEFT") | s("WS_BORDER") | tab),
        "COMBOBOX": ("COMBOBOX", s("CBS_SIMPLE") | tab),
        "LISTBOX": ("LISTBOX", s("LBS_NOTIFY") | s("WS_BORDER")),
    }
    item = {"exstyle": 0}

    def tail(default):
        item["style"] = default
        if script.is_op(","):
            script.take()
            item["style"] = script.style(default)
            if script.is_op(","):
                script.take()
                item["exstyle"] = script.style(0)

    def text_or_id():
        t = script.peek()
        if t is not None and t.kind == "str":
            return script.string()
        return "#%d" % script.value()

    def geometry():
        vals = []
        for k in range(4):
            vals.append(script.value())
            if k < 3:
                script.comma()
        item["x"], item["y"], item["cx"], item["cy"] = vals

    if word in simple:
        cls, default = simple[word]
        item["class"], item["text"] = cls, text_or_id()
        script.comma()
        item["id"] = script.value(); script.comma()
        geometry()
        tail(base | default)
    elif word in no_text:
        cls, default = no_text[word]
        item["class"], item["text"] = cls, ""
        item["id"] = script.value(); script.comma()
        geometry()
        tail(base | default)
    elif word == "ICON":
        item["class"] = "STATIC"
        item["text"] = text_or_id(); script.comma()
        item["id"] = script.value(); script.comma()
        item["x"] = script.value(); script.comma()
        item["y"] = script.value()
        item["cx"] = item["cy"] = 0
        default = base | s("SS_ICON")
        item["style"] = default
        if script.is_op(","):
            script.take()
            item["cx"] = script.value(); script.comma()
            item["cy"] = script.value()
            tail(default)
    elif word == "CONTROL":
        item["text"] = text_or_id(); script.comma()
        item["id"] = script.value(); script.comma()
        t = script.take()
        if t.kind == "str":
            item["class"] = control_class(unquote(t))
        elif t.kind == "name":
            item["class"] = control_class(t.text)
        else:
            raise RcError(f"{t.where}: a window class expected")
        script.comma()
        item["style"] = script.style(base)
        script.comma()
        geometry()
        if script.is_op(","):
            script.take()
            item["exstyle"] = script.style(0)
    else:
        raise RcError(f"{kw.where}: unknown control statement {kw.text}")
    return item


MENU_OPTIONS = {"GRAYED": "MF_GRAYED", "INACTIVE": "MF_DISABLED", "CHECKED": "MF_CHECKED",
                "MENUBARBREAK": "MF_MENUBARBREAK", "MENUBREAK": "MF_MENUBREAK", "HELP": None}


def read_menu(script, extended):
    items = []
    script.begin()
    read_menu_items(script, extended, items)
    script.end()
    return items


def read_menu_items(script, extended, items):
    while not script.is_end():
        kw = script.take()
        word = kw.text.upper() if kw.kind == "name" else ""
        if word not in ("MENUITEM", "POPUP"):
            raise RcError(f"{kw.where}: MENUITEM or POPUP expected, found {kw.text}")
        if word == "MENUITEM" and script.is_word("SEPARATOR"):
            script.take()
            items.append((sym(script, "MF_SEPARATOR"), 0, None))
            continue
        text = script.string()
        flags, cid = 0, 0
        if extended:
            # MENUITEM "text" [, id [, type [, state]]]; POPUP "text" [, id [, type [, state [, help]]]]
            vals = []
            while script.is_op(","):
                script.take()
                if script.is_op(","):
                    vals.append(0)
                    continue
                vals.append(script.value())
            cid = vals[0] if vals else 0
            mtype = vals[1] if len(vals) > 1 else 0
            state = vals[2] if len(vals) > 2 else 0
            flags = (mtype & (sym(script, "MF_SEPARATOR") | sym(script, "MF_MENUBARBREAK")
                              | sym(script, "MF_MENUBREAK"))) | (state & (sym(script, "MFS_GRAYED")
                                                                          | sym(script, "MF_CHECKED")))
            if mtype & sym(script, "MF_SEPARATOR"):
                items.append((sym(script, "MF_SEPARATOR"), 0, None))
                continue
        else:
            if word == "MENUITEM":
                script.comma()
                cid = script.value()
            while script.is_op(",") or script.is_word(*MENU_OPTIONS):
                if script.is_op(","):
                    script.take()
                    continue
                opt = script.take().text.upper()
                if MENU_OPTIONS[opt]:
                    flags |= sym(script, MENU_OPTIONS[opt])
        if word == "POPUP":
            items.append((flags | sym(script, "MF_POPUP"), 0, text))
            script.begin()
            read_menu_items(script, extended, items)
            script.end()
            items.append(("END", 0, None))
        else:
            items.append((flags, cid, text))


ACCEL_OPTIONS = {"VIRTKEY": "FVIRTKEY", "NOINVERT": "FNOINVERT", "SHIFT": "FSHIFT", "CONTROL": "FCONTROL",
                 "ALT": "FALT", "ASCII": None}


def read_accels(script):
    entries = []
    script.begin()
    while not script.is_end():
        t = script.peek()
        where = t.where
        key_text = None
        if t.kind == "str":
            key_text = script.string()
        else:
            key = script.value()
        script.comma()
        cmd = script.value()
        flags = 0
        while script.is_op(",") or script.is_word(*ACCEL_OPTIONS):
            if script.is_op(","):
                script.take()
                continue
            opt = script.take().text.upper()
            if ACCEL_OPTIONS[opt]:
                flags |= sym(script, ACCEL_OPTIONS[opt])
        if key_text is not None:
            if len(key_text) == 2 and key_text[0] == "^":
                if flags & sym(script, "FVIRTKEY"):
                    raise RcError(f"{where}: a control character cannot be a virtual key")
                key = ord(key_text[1].upper()) - 64
            elif len(key_text) == 1:
                key = ord(key_text.upper()) if flags & sym(script, "FVIRTKEY") else ord(key_text)
            else:
                raise RcError(f"{where}: an accelerator key is one character")
        if not 0 <= key <= 0xFFFF or not 0 <= cmd <= 0xFFFF:
            raise RcError(f"{where}: key or command out of range")
        entries.append((flags, key, cmd))
    script.end()
    return entries


IMAGE_KINDS = {b"\x89PNG\r\n\x1a\n": "PNG"}


def read_image(script, rid, icon):
    where = script.where()
    name = script.string()
    path = (script.path.parent / name)
    if not path.is_file():
        raise RcError(f"{where}: cannot find the image {name}")
    data = path.read_bytes()
    head = data.lstrip()
    is_svg = head.startswith(b"<svg") or (head.startswith(b"<?xml") and b"<svg" in head[:512])
    if not (data.startswith(b"\x89PNG\r\n\x1a\n") or head.startswith(b"/* XPM */") or is_svg):
        raise RcError(f"{script.path}: {name} is neither a PNG, an XPM nor an SVG image")
    theme = None
    t = script.peek()
    if t is not None and t.kind == "str":
        theme = script.string()
        if not re.fullmatch(r"[a-z0-9][a-z0-9.-]*", theme):
            raise RcError(f"{where}: {theme} is no icon name of a desktop theme")
    return {"id": rid, "icon": icon, "data": data, "name": name, "theme": theme}


def read_toolbar(script):
    where = script.where()
    cx = script.value()
    script.comma()
    cy = script.value()
    if not (0 < cx <= 256 and 0 < cy <= 256):
        raise RcError(f"{where}: toolbar button size out of range")
    items = []
    script.begin()
    while not script.is_end():
        kw = script.take()
        word = kw.text.upper() if kw.kind == "name" else ""
        if word == "SEPARATOR":
            items.append(0)
        elif word == "BUTTON":
            cid = script.value()
            if not 0 < cid <= 0xFFFF:
                raise RcError(f"{kw.where}: button id out of range")
            items.append(cid)
        else:
            raise RcError(f"{kw.where}: BUTTON or SEPARATOR expected, found {kw.text}")
    script.end()
    return {"cx": cx, "cy": cy, "items": items}


def read_script(path, symbols, out):
    script = Script(path, symbols)
    while not script.at_end():
        if script.is_word("LANGUAGE"):
            script.take(); script.value(); script.comma(); script.value()
            continue
        if script.is_word("STRINGTABLE"):
            raise RcError(f"{script.where()}: strings belong in the string table files")
        where = script.where()
        rid = script.resource_id()
        kind = script.take()
        word = kind.text.upper() if kind.kind == "name" else ""
        # memory options of old scripts
        while script.is_word("DISCARDABLE", "MOVEABLE", "PURE", "PRELOAD", "LOADONCALL", "FIXED", "IMPURE"):
            script.take()
        if not 0 < rid <= 0xFFFF:
            raise RcError(f"{where}: resource id {rid} out of range")
        if word in ("DIALOG", "DIALOGEX"):
            table, item = "dialogs", read_dialog(script, rid, word == "DIALOGEX")
            key = rid
        elif word in ("MENU", "MENUEX"):
            table, item, key = "menus", (rid, read_menu(script, word == "MENUEX")), rid
        elif word == "ACCELERATORS":
            table, item, key = "accels", (rid, read_accels(script)), rid
        elif word in ("ICON", "BITMAP"):
            table, item = "images", read_image(script, rid, word == "ICON")
            key = (rid, word == "ICON")
        elif word == "TOOLBAR":
            table, item, key = "toolbars", read_toolbar(script), rid
        else:
            raise RcError(f"{kind.where}: unknown resource kind {kind.text}")
        if key in out[table]:
            raise RcError(f"{where}: {word} {rid} defined twice")
        out[table][key] = item


# ---------------------------------------------------------------- output

def c_string(text):
    if text is None:
        return "nullptr"
    out = ['"']
    for b in text.encode("utf-8"):
        c = chr(b)
        if c == '"':
            out.append('\\"')
        elif c == "\\":
            out.append("\\\\")
        elif c == "?":
            out.append("\\?")  # no trigraphs
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def generate(out, sources):
    lines = ["// Generated by tools/genrc.py from " + ", ".join(sources) + "; edit those files.",
             '#include "Resource.h"', "", "namespace {", "using namespace dict::ui;", ""]
    dialogs = []
    for rid in sorted(out["dialogs"]):
        d = out["dialogs"][rid]
        name = "nullptr"
        if d["items"]:
            name = f"kDialog{rid}Items"
            lines.append(f"const DialogItemRes {name}[] = {{")
            for it in d["items"]:
                lines.append(
                    f"    {{{c_string(it['class'])}, {c_string(it['text'])}, {it['id']}, 0x{it['style']:08X}u, "
                    f"0x{it['exstyle']:08X}u, {it['x']}, {it['y']}, {it['cx']}, {it['cy']}}},")
            lines.append("};")
        font = c_string(d["font"]) if d["font"] is not None else "nullptr"
        dialogs.append(
            f"    {{{rid}, 0x{d['style']:08X}u, 0x{d['exstyle']:08X}u, {d['x']}, {d['y']}, {d['cx']}, {d['cy']}, "
            f"{c_string(d['caption'])}, {font}, {d['size']}, {d['menu']}, {name}, {len(d['items'])}}},")
    menus = []
    for rid in sorted(out["menus"]):
        _, items = out["menus"][rid]
        lines.append(f"const MenuItemRes kMenu{rid}Items[] = {{")
        for flags, cid, text in items:
            f = "kMenuLevelEnd" if flags == "END" else f"0x{flags:04X}u"
            lines.append(f"    {{{f}, {cid}u, {c_string(text)}}},")
        lines.append("};")
        menus.append(f"    {{{rid}, kMenu{rid}Items, {len(items)}}},")
    accels = []
    for rid in sorted(out["accels"]):
        _, entries = out["accels"][rid]
        if not entries:
            accels.append(f"    {{{rid}, nullptr, 0}},")
            continue
        lines.append(f"const ACCEL kAccel{rid}Entries[] = {{")
        for flags, key, cmd in entries:
            lines.append(f"    {{0x{flags:02X}, 0x{key:04X}, {cmd}}},")
        lines.append("};")
        accels.append(f"    {{{rid}, kAccel{rid}Entries, {len(entries)}}},")
    images = []
    for key in sorted(out["images"]):
        im = out["images"][key]
        kind = "Icon" if im["icon"] else "Bitmap"
        name = f"k{kind}{im['id']}Data"
        lines.append(f"// {im['name']}")
        lines.append(f"const unsigned char {name}[] = {{")
        data = im["data"]
        for k in range(0, len(data), 20):
            lines.append("    " + ", ".join(str(b) for b in data[k:k + 20]) + ",")
        lines.append("};")
        theme = c_string(im.get("theme"))
        images.append(f"    {{{im['id']}, {'true' if im['icon'] else 'false'}, {name}, sizeof {name}, {theme}}},")

    def table(ctype, name, rows):
        if not rows:
            return "nullptr", 0
        lines.append(f"const {ctype} {name}[] = {{")
        lines.extend(rows)
        lines.append("};")
        return name, len(rows)

    d = table("DialogRes", "kDialogs", dialogs)
    m = table("MenuRes", "kMenus", menus)
    a = table("AccelRes", "kAccels", accels)
    i = table("ImageRes", "kImages", images)
    lines.append(f"const ResourceRegistrar kRegistrar({d[0]}, {d[1]}, {m[0]}, {m[1]}, {a[0]}, {a[1]}, "
                 f"{i[0]}, {i[1]});")
    toolbars = []
    for rid in sorted(out.get("toolbars", {})):
        tb = out["toolbars"][rid]
        name = "nullptr"
        if tb["items"]:
            name = f"kToolBar{rid}Items"
            lines.append(f"const UINT {name}[] = {{" + ", ".join(f"{c}u" for c in tb["items"]) + "};")
        toolbars.append(f"    {{{rid}, {tb['cx']}, {tb['cy']}, {name}, {len(tb['items'])}}},")
    if toolbars:
        t = table("ToolBarRes", "kToolBars", toolbars)
        lines.append(f"const ToolBarRegistrar kToolBarRegistrar({t[0]}, {t[1]});")
    lines.append("} // namespace")
    return "\n".join(lines) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--defs", action="append", default=[], help="a header with the platform's constants")
    ap.add_argument("scripts", nargs="*")
    args = ap.parse_args(argv)
    symbols = Symbols()
    out = {"dialogs": {}, "menus": {}, "accels": {}, "images": {}, "toolbars": {}}
    try:
        for h in args.defs:
            read_defines(h, symbols, True)
        for s in sorted(args.scripts):
            read_script(s, symbols, out)
        text = generate(out, [Path(s).name for s in sorted(args.scripts)])
    except RcError as e:
        print(f"genrc: {e}", file=sys.stderr)
        return 1
    p = Path(args.output)
    if not p.exists() or p.read_text(encoding="utf-8") != text:
        p.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
