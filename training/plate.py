"""Renders one synthetic number plate with a label for every symbol, block and feature.

Sizes are in millimetres on the plate and drawn at PX_PER_MM pixels per millimetre.
The text height of a slot is its height class from the template document relative
to the tallest class, times the zone's text height; symbols of one line stand on a
common base line.  Every symbol box is the exact ink box of the drawn glyph.

Two looks: "default" draws clean plates in packaged faces (the look every existing
shard kind and the benchmark set were made with, kept as it is); "realistic" draws
plates as the real ones were measured (training/EXPERIMENTS.md, "Rendered against
real plates"): the zone's own typeface drawn from its geometry where no packaged
face is close (glyphs.py), the real spacing, text height, region strip and border,
bolts, plastic frames, and then grey paper, lower contrast, shading, dirt, worn
symbols and glare (weather).
"""
import functools

import cv2
import numpy as np
from PIL import Image, ImageDraw

import fonts
import glyphs
import styles

PX_PER_MM = 2.5
FEATURE_IDS = {"feat_ru": 5, "feat_am": 2, "feat_ams": 6, "feat_az": 7, "feat_by": 8,
               "feat_kg": 11, "feat_kz": 10, "feat_tj": 12, "feat_uz": 13, "feat_blue": 9}
# Glyph of a placeholder letter.
GLYPH = {"a": "\u0411", "b": "\u0413"}
LOOKS = ("default", "realistic")

# Layout measures of a look, in millimetres or as shares: the border line, the gaps
# between symbols as shares of the text height, the room kept for a bolt at each end
# of a one-line plate, the region block's padding and its digits' top margin, the
# region strip ("RUS" and flag) as shares of the plate height and length (None:
# sized by the block).  A region block is at least blockShare of the plate long and
# keeps blockBoltRoom for its bolt.
METRICS = {
    "default": dict(borderInset=2.5, borderLine=1.5, borderRadius=5, margin=2, digitGap=0.1, letterGap=0.1,
                    changeGap=0.32, boltRoom=0, blockBoltRoom=0, blockPad=10, blockShare=0, blockTop=1, strip=None),
    "realistic": dict(borderInset=0.4, borderLine=1.0, borderRadius=4, margin=1.5, digitGap=0.125, letterGap=0.15,
                      changeGap=0.23, boltRoom=14, blockBoltRoom=12, blockPad=3, blockShare=0.2, blockTop=5,
                      strip=dict(code=0.17, flag=0.19, flagLength=0.075, bottom=4)),
}
FONT_SHARE = 0.7            # share of plates in the zone's own face; the others take any face
STROKE_JITTER = 0.1         # the drawn faces' stroke varies by this share from plate to plate
STROKE_STEP = 0.005         # and is rounded to this, so that few masks are cached
BOLT_DIAMETER = 0.1         # share of the plate height
BOLT_KINDS = (("chrome", 0.45), ("hole", 0.3), ("cap", 0.15), ("none", 0.1))
FRAME_SHARE = 0.5           # plates in a plastic frame
DEALER_SHARE = 0.5          # framed plates whose frame carries a dealer's text strip
DEALER_TEXTS = ("AUTO CENTER", "AVTOSALON", "MOTORS", "AUTOMIR", "CAR CITY", "AVTODOM")
# Paper tints of real plates: grey, bluish, yellowish (RGB).
PAPER_TINTS = ((226, 228, 228), (218, 224, 232), (232, 228, 212))
DIRT_COLOUR = (128, 112, 80)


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


@functools.lru_cache(maxsize=None)
def inkCroppedMask(fontName, ch):
    """A packaged face's glyph cropped as the drawn faces are (glyphs.inkCrop)."""
    return glyphs.inkCrop(fonts.glyphMask(fontName, ch))


class Renderer:
    def __init__(self, rng, look="default"):
        if look not in LOOKS:
            raise ValueError("unknown look %r, not one of %s" % (look, ", ".join(LOOKS)))
        self.rng = rng
        self.realistic = look == "realistic"
        self.metrics = METRICS[look]
        self.stroke = None

    def mm(self, v):
        return int(round(v * PX_PER_MM))

    def pickFont(self, style):
        if self.rng.random() < FONT_SHARE:
            return style["font"]
        names = sorted(fonts.FONT_FILES) + (sorted(glyphs.FACES) if self.realistic else [])
        return names[self.rng.integers(len(names))]

    def pickStroke(self):
        """The stroke of a drawn face for one plate (None: the face's own)."""
        if self.fontName not in glyphs.FACES:
            return None
        stroke = glyphs.FACES[self.fontName]["stroke"] * self.rng.uniform(1 - STROKE_JITTER, 1 + STROKE_JITTER)
        return round(stroke / STROKE_STEP) * STROKE_STEP

    def glyphMask(self, ch):
        if self.fontName in glyphs.FACES:
            return glyphs.glyphMask(self.fontName, ch, self.stroke)
        if self.realistic:
            return inkCroppedMask(self.fontName, ch)
        return fonts.glyphMask(self.fontName, ch)

    def render(self, fmt, rows):
        rng = self.rng
        style = styles.styleFor(fmt["zone"], fmt["name"], fmt["lines"], self.realistic)
        m = self.metrics
        bg, fg = style["bg"], style["fg"]
        if fmt["lightOnDark"] != (sum(fg) > sum(bg)):
            bg, fg = (styles.BLUE, styles.WHITE) if fmt["lightOnDark"] else (styles.WHITE, styles.BLACK)
        if self.realistic and bg == styles.WHITE:
            bg = PAPER_TINTS[rng.integers(len(PAPER_TINTS))]
        bg, fg = jitterColour(bg, rng), jitterColour(fg, rng, 10)
        wmm, hmm = style["size"]
        W, H = self.mm(wmm), self.mm(hmm)
        img = Image.new("RGB", (W, H), bg)
        draw = ImageDraw.Draw(img)
        inset, line = self.mm(m["borderInset"]), max(2, self.mm(m["borderLine"]))
        draw.rounded_rectangle([inset, inset, W - 1 - inset, H - 1 - inset], radius=self.mm(m["borderRadius"]),
                               outline=fg, width=line)
        self.fontName = self.pickFont(style)
        if self.realistic:
            self.stroke = self.pickStroke()
        self.draw, self.img, self.fg, self.bg = draw, img, fg, bg
        self.symbols, self.blocks, self.features = [], [], []
        self.hasFeature = bool(fmt["features"]) and style.get("feature") is not None
        margin = inset + line + self.mm(m["margin"])
        inner = (margin, margin, W - margin, H - margin)
        if fmt["lines"] == 1:
            self.layoutOneLine(fmt, rows[0], style, inner)
        else:
            self.layoutTwoLines(fmt, rows, style, inner)
        if self.realistic:
            if fmt["lines"] == 1:
                self.drawBolts((inner[1] + inner[3]) / 2)
            self.drawFrame()
        text = "".join(ch for ch, _ in self.symbols)
        pixels = np.asarray(img).copy()
        if self.realistic:
            pixels = self.weather(pixels)
        return Plate(pixels, self.symbols, self.blocks, self.features, text, fmt["lightOnDark"], fmt)

    # ----- layout -----
    def layoutOneLine(self, fmt, row, style, inner):
        x0, y0, x1, y1 = inner
        h = y1 - y0
        room = self.mm(self.metrics["boltRoom"])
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
            inside = self.mm(self.metrics["blockBoltRoom"])
            bw = self.rowWidth(block, textH) + self.mm(self.metrics["blockPad"]) + inside
            bw = max(bw, int(self.metrics["blockShare"] * self.img.size[0]))
            if style.get("feature") == "block" and self.hasFeature:
                bw = max(bw, int(0.9 * h))
            bx0, bx1 = (x1 - bw, x1) if blockRight else (x0, x0 + bw)
            self.drawBlock(fmt, style, block, (bx0, y0, bx1, y1), textH, (0, inside) if blockRight else (inside, 0))
            # the bolt of the block's end sits in the room kept inside the block
            self.boltSpots = [bx1 - inside / 2 if blockRight else bx0 + inside / 2]
            if blockRight:
                x1 = bx0 - self.mm(2)
            else:
                x0 = bx1 + self.mm(2)
        else:
            self.boltSpots = []
        span = (x0 + (0 if block and not blockRight else room), x1 - (room if not blockRight else 0))
        self.boltSpots += [x for x, free in ((x0 + room / 2, span[0] > x0), (x1 - room / 2, span[1] < x1)) if free]
        base = (y0 + y1) / 2 + textH / 2
        self.placeRow(main, span, base, textH, fmt["zone"])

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
        m = self.glyphMask(GLYPH.get(ch, ch))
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
        m = self.metrics
        sizes = [self.symbolSize(s, textH) for s in row]
        gaps = []
        for a, b in zip(row, row[1:]):
            letterChange = (a["kind"] == "A") != (b["kind"] == "A")
            within = m["letterGap"] if a["kind"] == "A" else m["digitGap"]
            gaps.append(m["changeGap"] * textH if letterChange else within * textH)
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
        mask = self.glyphMask(GLYPH.get(ch, ch)).resize((w, h), Image.BILINEAR)
        self.img.paste(self.fg, (x0, y0), mask)
        self.symbols.append((ch, (x0, y0, x0 + w, y0 + h)))

    def drawBlock(self, fmt, style, block, box, textH, room=(0, 0)):
        """The region block in box; room: the pixels kept free for a bolt at its left
        and right end."""
        bx0, by0, bx1, by1 = box
        if style.get("divider", True):
            lx = bx0 if bx0 > self.mm(20) else bx1
            self.draw.line([lx, by0 - self.mm(2), lx, by1 + self.mm(2)], fill=self.fg, width=max(2, self.mm(1.2)))
        withFeature = style.get("feature") == "block" and self.hasFeature
        h = by1 - by0
        top = by0 + self.mm(self.metrics["blockTop"])
        digitsH = max(s["height"] for s in block) * textH
        base = top + digitsH if withFeature else (by0 + by1) / 2 + digitsH / 2
        self.placeRow(block, (bx0 + self.mm(3) + room[0], bx1 - self.mm(3) - room[1]), base, textH, "")
        self.blocks.append((bx0, by0, bx1, by1))
        if withFeature:
            self.drawFlagArea(fmt, style, (bx0 + self.mm(4) + room[0], int(base + self.mm(2)),
                                           bx1 - self.mm(3) - room[1], by1))

    def drawFlagArea(self, fmt, style, box):
        """Flag and country code; returns the right edge of what it drew."""
        x0, y0, x1, y1 = box
        zone = fmt["zone"]
        stripes = styles.FLAGS.get(zone, styles.FLAGS["ru"])
        w, h = x1 - x0, y1 - y0
        code = {"ru": "RUS"}.get(zone, zone.upper())
        if style["feature"] == "block":   # flag right of the code, on one row
            fh, fw, ch, y0 = self.stripSizes(h, y1) or (h, int(1.5 * h), h, y0)
            codeW = int(len(code) * 0.62 * ch)
            total = codeW + fw + self.mm(1.5)
            cx = x0 + max(0, (w - total) // 2)
            self.drawCode(code, cx, y0 + (fh - ch) // 2, codeW, ch)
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

    def stripSizes(self, h, bottom):
        """Flag height and length, code height and the strip's top of the region strip
        sized as on real plates, or None when the block sizes it (default look)."""
        strip = self.metrics["strip"]
        if strip is None:
            return None
        W, H = self.img.size
        fh = min(h, int(strip["flag"] * H))
        return fh, int(strip["flagLength"] * W), int(strip["code"] * H), bottom - self.mm(strip["bottom"]) - fh

    # ----- the realistic look's bolts, frame and surface -----
    def labelledBoxes(self):
        return [b for _, b in self.symbols] + [b for _, b in self.features]

    def drawBolts(self, y):
        """Screw heads, holes or caps at the bolt spots of a one-line plate."""
        rng = self.rng
        r = BOLT_DIAMETER * self.img.size[1] / 2
        kinds, shares = zip(*BOLT_KINDS)
        for x in self.boltSpots:
            kind = kinds[rng.choice(len(kinds), p=shares)]
            disc = [x - r, y - r, x + r, y + r]
            if kind == "chrome":
                grey = int(rng.integers(170, 235))
                self.draw.ellipse(disc, fill=(grey,) * 3, outline=(grey - 90,) * 3, width=max(1, int(r / 5)))
                self.draw.ellipse([x - r / 2, y - r * 0.7, x, y - r / 5], fill=(250, 250, 250))
                a = rng.uniform(0, np.pi)
                dx, dy = 0.7 * r * np.cos(a), 0.7 * r * np.sin(a)
                self.draw.line([x - dx, y - dy, x + dx, y + dy], fill=(grey - 110,) * 3, width=max(1, int(r / 4)))
            elif kind == "hole":
                dark = int(rng.integers(15, 60))
                self.draw.ellipse(disc, fill=(dark,) * 3, outline=jitterColour(self.bg, rng, 30),
                                  width=max(1, int(r / 6)))
            elif kind == "cap":
                colour = jitterColour(((190, 30, 30), (25, 25, 25), (235, 235, 235), (30, 50, 150))[rng.integers(4)], rng)
                self.draw.ellipse(disc, fill=colour, outline=(40, 40, 40), width=max(1, int(r / 6)))
                self.draw.ellipse([x - r / 2, y - r * 0.6, x - r / 8, y - r / 4], fill=(245, 245, 245))

    def drawFrame(self):
        """Sometimes a plastic frame over the plate's rim, never over a label; its
        bottom bar carries a dealer's text where there is room."""
        rng = self.rng
        if rng.random() >= FRAME_SHARE:
            return
        W, H = self.img.size
        boxes = self.labelledBoxes()
        free = [min(b[0] for b in boxes), min(b[1] for b in boxes), W - max(b[2] for b in boxes),
                H - max(b[3] for b in boxes)]
        side = min(self.mm(rng.uniform(1.0, 3.5)), *(f - 1 for f in free[:3]))
        bottom = min(self.mm(rng.uniform(2.0, 9.0)), free[3] - 1)
        shade = int(rng.choice([rng.integers(15, 50), rng.integers(90, 130), rng.integers(160, 200)]))
        colour = jitterColour((shade,) * 3, rng, 8)
        for box in ([0, 0, W, side], [0, 0, side, H], [W - side, 0, W, H], [0, H - bottom, W, H]):
            if box[2] > box[0] and box[3] > box[1]:
                self.draw.rectangle([box[0], box[1], box[2] - 1, box[3] - 1], fill=colour)
        if bottom >= self.mm(4.5) and rng.random() < DEALER_SHARE:
            text = DEALER_TEXTS[rng.integers(len(DEALER_TEXTS))]
            if rng.random() < 0.5:
                text += " 8-800-%03d-%02d-%02d" % tuple(int(v) for v in rng.integers(0, 100, 3))
            font = fonts.loadFont("roboto_medium", max(6, int(bottom * 0.7)))
            ink = (230, 230, 230) if shade < 128 else (20, 20, 20)
            width = self.draw.textlength(text, font=font)
            self.draw.text(((W - width) / 2, H - bottom + bottom * 0.1), text, font=font, fill=ink)

    def weather(self, pixels):
        """The surface of a real plate over the drawn one: worn symbols, dirt,
        shading along the plate, the lower contrast of grey paper and dark ink,
        sometimes a glare streak."""
        rng = self.rng
        img = pixels.astype(np.float32)
        H, W = img.shape[:2]
        bg = np.float32(self.bg)
        if rng.random() < 0.3:
            img = self.wear(img, bg)
        if rng.random() < 0.6:
            small = rng.normal(0, 1, (max(2, H // 10), max(2, W // 10))).astype(np.float32)
            blot = np.clip(cv2.resize(small, (W, H), interpolation=cv2.INTER_CUBIC), 0, 1)
            if rng.random() < 0.4:   # road dirt thrown up from below
                blot = np.maximum(blot, np.linspace(0, 1, H, dtype=np.float32)[:, None] ** 2)
            a = (blot * rng.uniform(0.1, 0.45))[..., None]
            img = img * (1 - a) + np.float32(DIRT_COLOUR) * a
        across = np.linspace(rng.uniform(0.75, 1.0), rng.uniform(0.85, 1.0), W, dtype=np.float32)
        down = np.linspace(rng.uniform(0.85, 1.0), rng.uniform(0.85, 1.0), H, dtype=np.float32)
        img *= (down[:, None] * across[None, :])[..., None]
        lo, hi = rng.uniform(15, 60), rng.uniform(150, 235)
        img = lo + img * (hi - lo) / 255.0
        if rng.random() < 0.35:
            a = rng.uniform(0, np.pi)
            yy, xx = np.mgrid[:H, :W].astype(np.float32)
            d = (xx - rng.uniform(0, W)) * np.cos(a) + (yy - rng.uniform(0, H)) * np.sin(a)
            streak = np.exp(-(d / (rng.uniform(0.05, 0.4) * H)) ** 2)
            img += (streak * rng.uniform(40, 140))[..., None]
        return np.clip(img, 0, 255).astype(np.uint8)

    def wear(self, img, bg):
        """Paper showing through a few spots of some symbols."""
        rng = self.rng
        mask = np.zeros(img.shape[:2], np.float32)
        for _, (x0, y0, x1, y1) in self.symbols:
            if rng.random() < 0.4:
                h = y1 - y0
                for _ in range(int(rng.integers(1, 4))):
                    centre = (int(rng.uniform(x0, x1)), int(rng.uniform(y0, y1)))
                    axes = (max(1, int(rng.uniform(0.05, 0.15) * h)), max(1, int(rng.uniform(0.03, 0.1) * h)))
                    cv2.ellipse(mask, centre, axes, float(rng.uniform(0, 180)), 0, 360, float(rng.uniform(0.3, 0.8)), -1)
        a = cv2.GaussianBlur(mask, (0, 0), 1.5)[..., None]
        return img * (1 - a) + bg * a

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
            mask = self.glyphMask(ch).resize((max(2, int(cw * 0.85)), h), Image.BILINEAR)
            self.img.paste(self.fg, (int(x + i * cw), int(y)), mask)
