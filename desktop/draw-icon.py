#!/usr/bin/python3
"""Draws j3util.png (256 px) and j3util-48.png with the shapes of j3util.svg (Pillow)."""
from PIL import Image, ImageDraw, ImageFont
import os

here = os.path.dirname(os.path.abspath(__file__))
S = 4  # drawn large, then scaled down for smooth edges


def draw(size, name):
    big = Image.new("RGBA", (256 * S, 256 * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    k = lambda *v: [x * S for x in v]
    d.rounded_rectangle(k(16, 16, 240, 240), radius=36 * S, fill="#1f3a5f")
    d.rounded_rectangle(k(40, 40, 216, 156), radius=10 * S, fill="#0d1b2a")
    d.rounded_rectangle(k(50, 50, 206, 146), radius=4 * S, fill="#4fb3e8")
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 64 * S)
    d.text((128 * S, 101 * S), "J3", font=font, fill="#0d1b2a", anchor="mm")
    d.polygon([(72 * S, 176 * S), (184 * S, 176 * S), (170 * S, 214 * S), (86 * S, 214 * S)], fill="#c8d2dc")
    for cx, cy in [(92, 189), (110, 189), (128, 189), (146, 189), (164, 189),
                   (101, 203), (119, 203), (137, 203), (155, 203)]:
        d.ellipse(k(cx - 5, cy - 5, cx + 5, cy + 5), fill="#1f3a5f")
    big.resize((size, size), Image.LANCZOS).save(os.path.join(here, name))


draw(256, "j3util.png")
draw(48, "j3util-48.png")
