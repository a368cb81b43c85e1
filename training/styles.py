"""How the plates of each zone look: size, colours, typeface, flag area, divider.

The formats themselves (slots, heights, alphabets) come from the plate-template
document; this table adds what the document does not describe.  A template is
styled by the first rule of its zone whose name fragment occurs in the template's
name (the empty fragment matches every name).
"""

WHITE = (245, 245, 240)
BLACK = (20, 20, 20)
YELLOW = (240, 200, 40)
BLUE = (30, 60, 160)
RED = (170, 30, 35)
GREEN = (20, 110, 50)

# Flag stripes, top to bottom (or emblem colours), used by the flag areas.
FLAGS = {
    "ru": [(255, 255, 255), (0, 57, 166), (213, 43, 30)],
    "kz": [(0, 175, 202), (254, 197, 0)],
    "by": [(200, 16, 46), (200, 16, 46), (0, 132, 61)],
    "az": [(0, 181, 226), (239, 51, 64), (80, 158, 47)],
    "am": [(217, 0, 18), (0, 51, 160), (242, 168, 0)],
    "tj": [(204, 0, 0), (255, 255, 255), (0, 102, 0)],
    "uz": [(0, 153, 181), (255, 255, 255), (30, 181, 58)],
    "kg": [(232, 17, 45), (255, 239, 0)],
}

# feature placement: "left" flag and code left of the text, "block" flag and code
# inside the region block under the region digits, "topright" flag over the code
# at the right end.
ZONE_STYLES = {
    "ru": dict(size=(520, 112), font="roboto", text=0.68, feature="block", divider=True),
    "kz": dict(size=(520, 112), font="roboto", text=0.66, feature="left", divider=True),
    "by": dict(size=(520, 112), font="din", text=0.66, feature="left", divider=False),
    "az": dict(size=(520, 112), font="din", text=0.66, feature="left", divider=False),
    "am": dict(size=(520, 112), font="dejavu", text=0.64, feature="left", divider=False,
               band=True),
    "tj": dict(size=(520, 112), font="roboto", text=0.64, feature="left", divider=False),
    "uz": dict(size=(520, 112), font="dejavu", text=0.64, feature="topright", divider=True),
    "kg": dict(size=(520, 112), font="dejavu", text=0.64, feature="block", divider=True),
}

# Per-name rules: colours and two-line sizes.  Checked in order, first hit wins.
NAME_RULES = [
    ("police", dict(bg=BLUE, fg=WHITE, feature=None)),
    ("military", dict(bg=BLACK, fg=WHITE, feature=None)),
    ("diplomatic", dict(bg=RED, fg=WHITE, feature=None)),
    ("taxi", dict(bg=YELLOW, fg=BLACK, feature=None)),
    ("electric", dict(bg=WHITE, fg=GREEN)),
    ("foreign", dict(bg=YELLOW, fg=BLACK)),
    ("", dict(bg=WHITE, fg=BLACK)),
]
# Two-line sizes by name fragment, first hit wins.
TWO_LINE_SIZES = [("type1a", (290, 170)), ("moto", (190, 145)), ("moped", (190, 145)), ("", (280, 200))]

# The realistic look: the typeface drawn from its geometry for the zones whose plate
# face no packaged font comes close to (glyphs.py): the Russian plate face for ru and
# for tj (whose letters are the Cyrillic and Latin look-alikes), the FE-style face
# for am, uz and kg.  The other zones keep their packaged face (DIN for by and az).
DRAWN_FACES = {"ru": "gost", "tj": "gost", "am": "fe", "uz": "fe", "kg": "fe"}
# Main digit height as a share of the plate height on real one-line plates.
REAL_TEXT = {"ru": 0.73}

# Letters whose glyphs read as a hyphen between groups on the plate.
HYPHEN_ZONES = {"by": "before_last", "az": "between_groups"}


def styleFor(zone, templateName, lines, realistic=False):
    style = dict(ZONE_STYLES.get(zone, ZONE_STYLES["ru"]))
    if realistic:
        style["font"] = DRAWN_FACES.get(zone, style["font"])
        style["text"] = REAL_TEXT.get(zone, style["text"])
    for fragment, rule in NAME_RULES:
        if fragment in templateName.lower():
            style.update(rule)
            break
    style.setdefault("bg", WHITE)
    style.setdefault("fg", BLACK)
    if lines == 2:
        style["size"] = next(size for fragment, size in TWO_LINE_SIZES if fragment in templateName)
        style["text"] = 0.36
    style["zone"] = zone
    style["hyphen"] = HYPHEN_ZONES.get(zone)
    return style
