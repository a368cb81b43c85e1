"""Renders plate_ru.png, the plate pasted into the scenes of the orvex2test tests:
a white one-line plate with a black frame and the text A123BC77 in DejaVu Sans
Condensed Bold (Debian package fonts-dejavu-core).  Run with /usr/bin/python3."""
import os

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
W, H = 240, 52

img = Image.new("RGB", (W, H), (250, 250, 250))
draw = ImageDraw.Draw(img)
draw.rounded_rectangle([2, 2, W - 3, H - 3], radius=6, outline=(10, 10, 10), width=3)
draw.line([(190, 4), (190, H - 5)], fill=(10, 10, 10), width=2)
big, small = ImageFont.truetype(FONT, 40), ImageFont.truetype(FONT, 30)
draw.text((14, 5), "A", font=small, fill=(10, 10, 10))
draw.text((38, 0), "123", font=big, fill=(10, 10, 10))
draw.text((110, 5), "BC", font=small, fill=(10, 10, 10))
draw.text((196, 2), "77", font=ImageFont.truetype(FONT, 24), fill=(10, 10, 10))
img.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "plate_ru.png"))
