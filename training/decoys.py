"""Text that is not a plate, drawn into the detector's training frames.

Date stamps and watermarks burnt into photographs are among the wrong boxes the
detector gives most often on real frames: a short line of digits and letters on a
plain ground looks like a plate to it.  `drawn` writes one such line into a frame
(as the detector sees it, 640 x 384) away from its plates, so that the frame teaches
the detector to leave it alone.
"""
import numpy as np
from PIL import Image, ImageDraw

import fonts

# Text heights in detector-input pixels: from a small camera stamp to a large watermark.
STAMP_HEIGHTS = (7, 16)
WATERMARK_HEIGHTS = (9, 30)
# Share of the drawn texts that are date stamps; the others are watermarks.
STAMP_SHARE = 0.5
# Watermarks are see-through; stamps are mostly opaque.
WATERMARK_OPACITY = (0.3, 0.85)
STAMP_OPACITY = (0.75, 1.0)
# Plates keep this margin (share of their size) free of drawn text.
PLATE_MARGIN = 0.15
# Places tried for a text before the frame is left as it is.
PLACE_TRIES = 8
# Camera stamp colours (RGB): orange, yellow, white, red.
STAMP_COLOURS = ((255, 140, 0), (255, 220, 40), (250, 250, 250), (230, 40, 30))
SITE_ENDINGS = (".ru", ".com", ".net", ".org", ".info")
SITE_LETTERS = "abcdefghijklmnopqrstuvwxyz"


def stampText(rng):
    """A camera's date stamp, in one of the common orders, sometimes with the time."""
    year, month, day = rng.integers(2005, 2025), rng.integers(1, 13), rng.integers(1, 29)
    date = [f"{year}-{month:02d}-{day:02d}", f"{day:02d}.{month:02d}.{year}",
            f"{month:02d}/{day:02d}/{year}", f"'{year % 100:02d} {month:2d} {day:2d}"][rng.integers(4)]
    if rng.random() < 0.5:
        date += f" {rng.integers(24):02d}:{rng.integers(60):02d}"
        if rng.random() < 0.5:
            date += f":{rng.integers(60):02d}"
    return date


def watermarkText(rng):
    """A site's address or a photographer's mark (a name, sometimes with a number)."""
    word = "".join(SITE_LETTERS[i] for i in rng.integers(len(SITE_LETTERS), size=rng.integers(4, 12)))
    form = rng.integers(4)
    if form == 0:
        return "www." + word + SITE_ENDINGS[rng.integers(len(SITE_ENDINGS))]
    if form == 1:
        return word + SITE_ENDINGS[rng.integers(len(SITE_ENDINGS))]
    if form == 2:
        return "\u00a9 " + word.capitalize() + f" {rng.integers(2005, 2025)}"
    return word.upper() + (f"-{rng.integers(1, 1000)}" if rng.random() < 0.5 else "")


def textMask(text, height, rng):
    """The text's ink as a float mask 0..1, its capitals about `height` pixels tall."""
    font = fonts.loadFont(list(fonts.FONT_FILES)[rng.integers(len(fonts.FONT_FILES))], max(4, int(height * 1.4)))
    x0, y0, x1, y1 = font.getbbox(text)
    canvas = Image.new("L", (x1 - x0 + 4, y1 - y0 + 4))
    ImageDraw.Draw(canvas).text((2 - x0, 2 - y0), text, fill=255, font=font)
    return np.asarray(canvas, np.float32) / 255.0


def overlapsPlate(x, y, w, h, boxes):
    for bx0, by0, bx1, by1, _ in boxes:
        mx, my = PLATE_MARGIN * (bx1 - bx0), PLATE_MARGIN * (by1 - by0)
        if x < bx1 + mx and bx0 - mx < x + w and y < by1 + my and by0 - my < y + h:
            return True
    return False


def place(mask, shape, boxes, stamp, rng):
    """Top-left corner for the mask inside a frame of `shape`, clear of the plates,
    or None.  Stamps sit in a corner, watermarks anywhere."""
    rows, cols = shape[:2]
    h, w = mask.shape
    if w >= cols or h >= rows:
        return None
    for _ in range(PLACE_TRIES):
        if stamp:
            edge = int(rng.integers(2, 12))
            x = cols - w - edge if rng.random() < 0.75 else edge
            y = rows - h - edge if rng.random() < 0.75 else edge
        else:
            x, y = int(rng.integers(cols - w)), int(rng.integers(rows - h))
        # a stamp wider than the frame less its edge still lies inside it
        x, y = min(max(x, 0), cols - w), min(max(y, 0), rows - h)
        if not overlapsPlate(x, y, w, h, boxes):
            return x, y
    return None


def drawn(img, boxes, rng):
    """A copy of the frame (H x W x 3 uint8, BGR) with one date stamp or watermark
    written where no plate of `boxes` ((x0, y0, x1, y1, class), frame pixels) is;
    the frame itself when no place is free."""
    stamp = rng.random() < STAMP_SHARE
    text = stampText(rng) if stamp else watermarkText(rng)
    heights, opacity = (STAMP_HEIGHTS, STAMP_OPACITY) if stamp else (WATERMARK_HEIGHTS, WATERMARK_OPACITY)
    mask = textMask(text, rng.uniform(*heights), rng) * rng.uniform(*opacity)
    corner = place(mask, img.shape, boxes, stamp, rng)
    if corner is None:
        return img
    colour = STAMP_COLOURS[rng.integers(len(STAMP_COLOURS))] if stamp else (255, 255, 255)
    if not stamp and rng.random() < 0.3:
        colour = (40, 40, 40)
    x, y = corner
    h, w = mask.shape
    out = img.copy()
    area = out[y:y + h, x:x + w].astype(np.float32)
    ink = np.float32(colour[::-1])
    out[y:y + h, x:x + w] = (area * (1 - mask[..., None]) + ink * mask[..., None]).round().astype(np.uint8)
    return out
