"""Renders one synthetic number plate with a label for every symbol, block and feature.

Sizes are in millimetres on the plate and drawn at PX_PER_MM pixels per millimetre.
The text height of a slot is its height class from the template document relative
to the tallest class, times the zone's text height; symbols of one line stand on a
common base line.  Every symbol box is the exact ink box of the drawn glyph.
"""
import numpy as np
from PIL import Image, ImageDraw

import fonts
import styles

PX_PER_MM = 2.5
FEATURE_IDS = {"feat_ru": 5, "feat_am": 2, "feat_ams": 6, "feat_az": 7, "feat_by": 8,
               "feat_kg": 11, "feat_kz": 10, "feat_tj": 12, "feat_uz": 13, "feat_blue": 9}
# Glyph of a placeholder letter.
GLYPH = {"a": "\u0411", "b": "\u0413"}


class Plate:
    """Result of one rendering: RGB image, labels, text, polarity."""

    def __init__(self, image, symbols, blocks, features, text, lightOnDark, fmt):
        self.image = image          # H x W x 3 uint8, RGB
        self.symbols = symbols      # list of (char, (x0, y0, x1, y1))
        self.blocks = blocks        # list of (x0, y0, x1, y1)
        self.features = features    # list of (class id, (x0, y0, x1, y1))
        self.text = text
        self.lightOnDark = lightOnDark
        self.format = fmt


def jitterColour(rgb, rng, amount=18):
    return tuple(int(np.clip(c + rng.integers(-amount, amount + 1), 0, 255)) for c in rgb)


class Renderer:
    def __init__(self, rng):
        self.rng = rng

    def mm(self, v):
        return int(round(v * PX_PER_MM))

    def pickFont(self, style):
        if self.rng.random() < 0.7:
            return style["font"]
        names = sorted(fonts.FONT_FILES)
        return names[self.rng.integers(len(names))]

    def render(self, fmt, rows):
        rng = self.rng
        style = styles.styleFor(fmt["zone"], fmt["name"], fmt["lines"])
        bg, fg = style["bg"], style["fg"]
        if fmt["lightOnDark"] != (sum(fg) > sum(bg)):
            bg, fg = (styles.BLUE, styles.WHITE) if fmt["lightOnDark"] else (styles.WHITE, styles.BLACK)
        bg, fg = jitterColour(bg, rng), jitterColour(fg, rng, 10)
        wmm, hmm = style["size"]
        W, H = self.mm(wmm), self.mm(hmm)
        img = Image.new("RGB", (W, H), bg)
        draw = ImageDraw.Draw(img)
        inset, line = self.mm(2.5), max(2, self.mm(1.5))
        draw.rounded_rectangle([inset, inset, W - 1 - inset, H - 1 - inset], radius=self.mm(5),
                               outline=fg, width=line)
        self.fontName = self.pickFont(style)
        self.draw, self.img, self.fg, self.bg = draw, img, fg, bg
        self.symbols, self.blocks, self.features = [], [], []
        self.hasFeature = bool(fmt["features"]) and style.get("feature") is not None
        inner = (inset + line + self.mm(2), inset + line + self.mm(2),
                 W - inset - line - self.mm(2), H - inset - line - self.mm(2))
        if fmt["lines"] == 1:
            self.layoutOneLine(fmt, rows[0], style, inner)
        else:
            self.layoutTwoLines(fmt, rows, style, inner)
        text = "".join(ch for ch, _ in self.symbols)
        return Plate(np.asarray(img).copy(), self.symbols, self.blocks, self.features, text,
                     fmt["lightOnDark"], fmt)

    # ----- layout -----
    def layoutOneLine(self, fmt, row, style, inner):
        x0, y0, x1, y1 = inner
        h = y1 - y0
        textH = style["text"] * (style["size"][1] * PX_PER_MM)
        if self.hasFeature and style["feature"] == "left":
            x0 = self.drawFlagArea(fmt, style, (x0, y0, x0 + int(0.8 * h), y1)) + self.mm(3)
        if self.hasFeature and style["feature"] == "topright":
            fw = int(0.55 * h)
            self.drawFlagArea(fmt, style, (x1 - fw, y0, x1, y0 + int(0.75 * h)))
            x1 -= fw + self.mm(2)
        main = [s for s in row if not s["inBlock"]]
        block = [s for s in row if s["inBlock"]]
        blockRight = block and row.index(block[0]) > 0
        if block:
            bw = self.rowWidth(block, textH) + self.mm(10)
            if style.get("feature") == "block" and self.hasFeature:
                bw = max(bw, int(0.9 * h))
            bx0, bx1 = (x1 - bw, x1) if blockRight else (x0, x0 + bw)
            self.drawBlock(fmt, style, block, (bx0, y0, bx1, y1), textH)
            if blockRight:
                x1 = bx0 - self.mm(2)
            else:
                x0 = bx1 + self.mm(2)
        base = (y0 + y1) / 2 + textH / 2
        self.placeRow(main, (x0, x1), base, textH, fmt["zone"])

    def layoutTwoLines(self, fmt, rows, style, inner):
        x0, y0, x1, y1 = inner
        h = (y1 - y0) / 2
        textH = style["text"] * (style["size"][1] * PX_PER_MM)
        for k, row in enumerate(rows):
            ly0, ly1 = y0 + k * h, y0 + (k + 1) * h
            lx0, lx1 = x0, x1
            if k == 1 and self.hasFeature and style["feature"] in ("left", "topright"):
                lx0 = self.drawFlagArea(fmt, style, (x0, int(ly0), x0 + int(0.9 * h), int(ly1))) + self.mm(2)
            block = [s for s in row if s["inBlock"]]
            main = [s for s in row if not s["inBlock"]]
            if block:
                bw = self.rowWidth(block, textH) + self.mm(8)
                self.drawBlock(fmt, dict(style, feature=None), block, (lx1 - bw, int(ly0), lx1, int(ly1)), textH)
                lx1 -= bw + self.mm(2)
            self.placeRow(main, (lx0, lx1), (ly0 + ly1) / 2 + textH / 2, textH, fmt["zone"])

    def glyphAspect(self, ch):
        m = fonts.glyphMask(self.fontName, GLYPH.get(ch, ch))
        return m.size[0] / m.size[1]

    def symbolSize(self, s, textH):
        sh = s["height"] * textH
        return sh * self.glyphAspect(s["char"]), sh

    def rowWidth(self, row, textH):
        widths = [self.symbolSize(s, textH)[0] for s in row]
        return int(sum(widths) + 0.12 * textH * max(0, len(row) - 1))

    def placeRow(self, row, span, base, textH, zone):
        if not row:
            return
        sizes = [self.symbolSize(s, textH) for s in row]
        gaps = []
        for a, b in zip(row, row[1:]):
            letterChange = (a["kind"] == "A") != (b["kind"] == "A")
            gaps.append(0.32 * textH if letterChange else 0.1 * textH)
        need = sum(w for w, _ in sizes) + sum(gaps)
        room = span[1] - span[0]
        squeeze = min(1.0, room / need) if need > 0 else 1.0
        x = span[0] + (room - need * squeeze) / 2
        for i, (s, (w, sh)) in enumerate(zip(row, sizes)):
            w *= squeeze
            self.drawGlyph(s["char"], x, base - sh, w, sh)
            if i < len(gaps):
                g = gaps[i] * squeeze
                if zone in ("by", "az") and gaps[i] > 0.2 * textH and self.wantsHyphen(zone, i, row):
                    self.draw.rectangle([x + w + 0.3 * g, base - 0.55 * textH, x + w + 0.7 * g,
                                         base - 0.45 * textH], fill=self.fg)
                x += w + g

    def wantsHyphen(self, zone, i, row):
        if zone == "az":
            return True
        return i == len(row) - 2

    def drawGlyph(self, ch, x, y, w, h):
        x0, y0 = int(round(x)), int(round(y))
        w, h = max(2, int(round(w))), max(2, int(round(h)))
        mask = fonts.glyphMask(self.fontName, GLYPH.get(ch, ch)).resize((w, h), Image.BILINEAR)
        self.img.paste(self.fg, (x0, y0), mask)
        self.symbols.append((ch, (x0, y0, x0 + w, y0 + h)))

    def drawBlock(self, fmt, style, block, box, textH):
        bx0, by0, bx1, by1 = box
        if style.get("divider", True):
            lx = bx0 if bx0 > self.mm(20) else bx1
            self.draw.line([lx, by0 - self.mm(2), lx, by1 + self.mm(2)], fill=self.fg, width=max(2, self.mm(1.2)))
        withFeature = style.get("feature") == "block" and self.hasFeature
        h = by1 - by0
        top = by0 + self.mm(1)
        digitsH = max(s["height"] for s in block) * textH
        base = top + digitsH if withFeature else (by0 + by1) / 2 + digitsH / 2
        self.placeRow(block, (bx0 + self.mm(3), bx1 - self.mm(3)), base, textH, "")
        self.blocks.append((bx0, by0, bx1, by1))
        if withFeature:
            self.drawFlagArea(fmt, style, (bx0 + self.mm(4), int(base + self.mm(2)), bx1 - self.mm(3), by1))

    def drawFlagArea(self, fmt, style, box):
        """Flag and country code; returns the right edge of what it drew."""
        x0, y0, x1, y1 = box
        zone = fmt["zone"]
        stripes = styles.FLAGS.get(zone, styles.FLAGS["ru"])
        w, h = x1 - x0, y1 - y0
        code = {"ru": "RUS"}.get(zone, zone.upper())
        if style["feature"] == "block":   # flag right of the code, on one row
            fh = h
            fw = int(1.5 * fh)
            codeW = int(len(code) * 0.62 * fh)
            total = codeW + fw + self.mm(1.5)
            cx = x0 + max(0, (w - total) // 2)
            self.drawCode(code, cx, y0, codeW, fh)
            fx = cx + codeW + self.mm(1.5)
            self.drawStripes(stripes, fx, y0, fw, fh)
            box = (cx, y0, fx + fw, y0 + fh)
        else:                             # flag over the code
            fw = w
            fh = int(min(0.55 * h, fw / 1.5))
            fy = y0 + int(0.08 * h)
            self.drawStripes(stripes, x0, fy, fw, fh)
            ch = int(0.3 * h)
            codeW = min(fw, int(len(code) * 0.6 * ch))
            self.drawCode(code, x0 + (fw - codeW) // 2, fy + fh + int(0.06 * h), codeW, ch)
            box = (x0, fy, x0 + fw, fy + fh + int(0.06 * h) + ch)
        name = "feat_" + zone
        if name in fmt["features"]:
            self.features.append((FEATURE_IDS[name], tuple(int(v) for v in box)))
        right = box[2]
        if style.get("band") and "feat_ams" in fmt["features"]:
            bx = right + self.mm(1.5)
            band = (bx, y0, bx + self.mm(5), y1)
            self.draw.rectangle(band, fill=jitterColour((190, 192, 196), self.rng, 12))
            self.features.append((FEATURE_IDS["feat_ams"], band))
            right = band[2]
        return right

    def drawStripes(self, stripes, x, y, w, h):
        n = len(stripes)
        for i, c in enumerate(stripes):
            self.draw.rectangle([x, y + i * h // n, x + w - 1, y + (i + 1) * h // n - 1], fill=c)
        self.draw.rectangle([x, y, x + w - 1, y + h - 1], outline=(60, 60, 60), width=1)

    def drawCode(self, code, x, y, w, h):
        if w < 4 or h < 4:
            return
        cw = w / len(code)
        for i, ch in enumerate(code):
            mask = fonts.glyphMask(self.fontName, ch).resize((max(2, int(cw * 0.85)), h), Image.BILINEAR)
            self.img.paste(self.fg, (int(x + i * cw), int(y)), mask)
