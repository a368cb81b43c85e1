"""Plate formats for the renderer, read from the plate-template document.

The renderer draws exactly the formats that the library matches: every template
of data/platetemplates.json that a priority list names becomes one renderable format.
"""
import json
import os

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCUMENT = os.path.join(REPO, "data", "platetemplates.json")
CODE_LETTERS = {"0411": "a", "0413": "b"}
LETTER_CODES = {letter: code for code, letter in CODE_LETTERS.items()}


def decodeCodePoints(text):
    out, i = [], 0
    while i < len(text):
        if text[i] != "&":
            out.append(text[i])
            i += 1
            continue
        key = text[i + 1:i + 5]
        if len(key) < 4:
            break
        out.append(CODE_LETTERS.get(key, ""))
        i += 5
    return "".join(out)


def loadDocument(path=None):
    path = path or DOCUMENT
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if int(doc["versiontemplates"]) != 4:
        raise ValueError("plate-template document %s has version %s, not 4" % (path, doc["versiontemplates"]))
    return doc


def cutLines(text, struct, lines):
    if lines == 1:
        return [text[:len(struct)]]
    p = struct.index("*")
    return [text[:p], text[p + 1:]]


def parseLine(structLine, heightLine, mandatoryLine, heights):
    """Slots of one line: kind, height fraction, fixed char, and the block slots."""
    top = max(heights)
    slots, marks = [], []
    for i, ch in enumerate(structLine):
        if ch in "A01":
            d = int(heightLine[i]) if heightLine[i].isdigit() and int(heightLine[i]) >= 1 else 1
            fixed = mandatoryLine[i] if i < len(mandatoryLine) and mandatoryLine[i] != "#" else None
            slots.append(dict(kind=ch, height=heights[min(d, len(heights)) - 1] / top, fixed=fixed))
        elif ch in "|]":
            marks.append((ch, len(slots)))
    block = None
    for ch, at in marks:
        block = (at, len(slots)) if ch == "|" else (0, at)
    for i, s in enumerate(slots):
        s["inBlock"] = block is not None and block[0] <= i < block[1]
    return slots, block is not None


def outputPositions(struct, orderText):
    """Output position of each slot of a template with an "order" string: slots
    marked "0" keep their turn, the others follow them by their digit."""
    slots = [p for p, ch in enumerate(struct) if ch in "A0"]
    kept = [p for p in slots if orderText[p] == "0"]
    position = {p: i for i, p in enumerate(kept)}
    for p in slots:
        if p not in position:
            position[p] = len(kept) + int(orderText[p]) - 1
    return [position[p] for p in slots]


def libraryText(fmt, rows):
    """The plate text as the library returns it in its full text form: template
    slot order (a left region block comes after the main symbols), moved by the
    template's "order", letters outside Latin as "&" and their four-digit code."""
    chars = [s["char"] for row in rows for s in row]
    if fmt["order"]:
        placed = [""] * len(chars)
        for ch, p in zip(chars, fmt["order"]):
            placed[p] = ch
        chars = placed
    return "".join("&" + LETTER_CODES[c] if c in LETTER_CODES else c for c in chars)


def formatsOf(doc):
    """One entry per template: zone, name, lines, per-line slots and block, letters,
    polarity (light symbols when the template is listed in the zone's inverted tree)."""
    letters = {a: decodeCodePoints(doc["alphabetsinfo"][a]) for a in doc["alphabets"]}
    features = doc.get("zonesfeatures") or {}
    out = []
    for zone in doc["zones"]:
        tree = doc[zone + "tree"]
        inverted = set(n for k in ("lines1", "lines2") for n in tree["inverted"][k])
        base = set(n for k in ("lines1", "lines2") for n in tree["base"][k])
        for t in doc.get(zone) or []:
            lines = int(t["lines"])
            if lines not in (1, 2) or (t["name"] not in inverted and t["name"] not in base):
                continue
            struct = t["struct"]
            parts = [cutLines(t[k], struct, lines) for k in ("struct", "height", "mandatory")]
            rows = [parseLine(s, h, m, [float(v) for v in t["heights"]]) for s, h, m in zip(*parts)]
            out.append(dict(zone=zone, name=t["name"], lines=lines,
                            rows=[r[0] for r in rows], blocks=[r[1] for r in rows],
                            letters=letters[t["alphabet"]], lightOnDark=t["name"] in inverted,
                            features=list(features.get(zone) or []),
                            leftSign=int(t["type_left_sign"]) == 1,
                            order=outputPositions(struct, t["order"]) if t.get("order") else None))
    return out


class EvenLetters:
    """Letters for the free letter slots that keep the count of every letter even
    over the material, the templates' fixed letters included: each slot takes one
    of the letters used least so far."""

    def __init__(self, letters):
        self.counts = dict.fromkeys(letters, 0)

    def seen(self, ch):
        if ch in self.counts:
            self.counts[ch] += 1

    def pick(self, rng):
        least = min(self.counts.values())
        choices = [ch for ch, n in self.counts.items() if n == least]
        ch = choices[rng.integers(len(choices))]
        self.seen(ch)
        return ch


def randomText(fmt, rng, letters=None):
    """Symbols per line for one plate: optional slots are filled half of the time.
    letters, when given, replaces the template's alphabet (classifier material):
    an alphabet drawn from evenly, or EvenLetters."""
    even = letters if isinstance(letters, EvenLetters) else None
    letters = (None if even else letters) or fmt["letters"]
    rows = []
    for slots in fmt["rows"]:
        row = []
        for s in slots:
            if s["kind"] == "1" and rng.random() < 0.5:
                continue
            if s["fixed"]:
                ch = s["fixed"]
                if even:
                    even.seen(ch)
            elif s["kind"] == "A":
                ch = even.pick(rng) if even else letters[rng.integers(len(letters))]
            else:
                ch = "0123456789"[rng.integers(10)]
            row.append(dict(s, char=ch))
        rows.append(row)
    return rows
