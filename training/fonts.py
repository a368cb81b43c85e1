"""Plate fonts taken from Debian font packages.

National plate fonts are not packaged; the closest packaged faces are used:
OSP-DIN (fonts-opendin) for the DIN 1451 plates, Roboto Condensed and DejaVu Sans
Condensed (fonts-roboto-unhinted, fonts-dejavu-extra) for the GOST-style and
FE-style plates.  Every zone draws mostly its own face and sometimes another one,
so the networks do not learn a single typeface.
"""
import functools
import os

from PIL import ImageFont

FONT_FILES = {
    "din": "/usr/share/fonts/truetype/opendin/OSP-DIN.ttf",
    "roboto": "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
    "roboto_medium": "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Medium.ttf",
    "dejavu": "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
}

FONT_PACKAGES = {
    "din": "fonts-opendin",
    "roboto": "fonts-roboto-unhinted",
    "roboto_medium": "fonts-roboto-unhinted",
    "dejavu": "fonts-dejavu-extra",
}

# Faces without Cyrillic capitals fall back to this one for U+0411 and U+0413.
CYRILLIC_FALLBACK = "roboto"


def missingFonts():
    """The Debian packages of the font files that are not installed."""
    return sorted({FONT_PACKAGES[name] for name, path in FONT_FILES.items() if not os.path.exists(path)})


@functools.lru_cache(maxsize=None)
def loadFont(name, size=160):
    return ImageFont.truetype(FONT_FILES[name], size)


@functools.lru_cache(maxsize=None)
def glyphMask(name, char):
    """Ink mask of one character, cropped to its ink box (PIL L image)."""
    face = name
    if name == "din" and char in "\u0411\u0413":
        face = CYRILLIC_FALLBACK
    font = loadFont(face)
    mask = font.getmask(char, mode="L")
    box = mask.getbbox()
    from PIL import Image
    img = Image.frombytes("L", mask.size, bytes(mask))
    return img.crop(box)
