"""Backgrounds for synthetic frames: photographs from Debian wallpaper packages
(plasma-workspace-wallpapers, gnome-backgrounds, mate-backgrounds) and procedural
textures.  The photographs are decoded once and kept, reduced, in a cache."""
import glob
import os
import shutil

import cv2
import numpy as np

SOURCES = ["/usr/share/wallpapers", "/usr/share/backgrounds"]
CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cache", "backgrounds")
# A folder that each wallpaper package installs.
SOURCE_PACKAGES = {
    "/usr/share/wallpapers/Altai": "plasma-workspace-wallpapers",
    "/usr/share/backgrounds/gnome": "gnome-backgrounds",
    "/usr/share/backgrounds/mate": "mate-backgrounds",
}


def missingSources():
    """The wallpaper packages that are not installed."""
    return sorted(package for folder, package in SOURCE_PACKAGES.items() if not os.path.isdir(folder))


def buildCache():
    """One reduced copy per picture (largest file of each wallpaper set).  The cache
    is written to a private folder and renamed when complete, so processes started
    together never see a half-made cache.  Without any usable picture no cache is
    kept, and an empty one is made again, so that a run after the pictures were
    installed uses them."""
    cached = sorted(glob.glob(os.path.join(CACHE, "*.jpg")))
    if cached:
        return cached
    part = "%s.part%d" % (CACHE, os.getpid())
    os.makedirs(part, exist_ok=True)
    files = []
    for root in SOURCES:
        for ext in ("jpg", "jpeg", "png", "webp"):
            files += glob.glob(os.path.join(root, "**", "*." + ext), recursive=True)
    files = [f for f in files if "screenshot" not in f]
    bySet = {}
    for f in files:
        key = f.split("/contents/")[0] if "/contents/" in f else f
        if key not in bySet or os.path.getsize(f) > os.path.getsize(bySet[key]):
            bySet[key] = f
    for i, f in enumerate(sorted(bySet.values())):
        img = cv2.imread(f, cv2.IMREAD_COLOR)
        if img is None or min(img.shape[:2]) < 400:
            continue
        s = 2400.0 / max(img.shape[:2])
        if s < 1:
            img = cv2.resize(img, None, fx=s, fy=s, interpolation=cv2.INTER_AREA)
        cv2.imwrite(os.path.join(part, "bg%03d.jpg" % i), img, [cv2.IMWRITE_JPEG_QUALITY, 92])
    if not os.listdir(part):
        os.rmdir(part)
        return []
    try:
        os.rename(part, CACHE)
    except OSError:           # another process finished first: use its cache
        shutil.rmtree(part)
    return sorted(glob.glob(os.path.join(CACHE, "*.jpg")))


class Backgrounds:
    def __init__(self, rng):
        self.rng = rng
        self.files = buildCache()
        self.loaded = {}

    def photo(self, W, H):
        f = self.files[self.rng.integers(len(self.files))]
        if f not in self.loaded:
            if len(self.loaded) > 24:
                self.loaded.pop(next(iter(self.loaded)))
            self.loaded[f] = cv2.imread(f)
        img = self.loaded[f]
        scale = max(W / img.shape[1], H / img.shape[0]) * self.rng.uniform(1.0, 1.8)
        cw, ch = int(W / scale), int(H / scale)
        x = self.rng.integers(0, img.shape[1] - cw + 1)
        y = self.rng.integers(0, img.shape[0] - ch + 1)
        out = cv2.resize(img[y:y + ch, x:x + cw], (W, H), interpolation=cv2.INTER_LINEAR)
        if self.rng.random() < 0.5:
            out = out[:, ::-1].copy()
        return out

    def procedural(self, W, H):
        rng = self.rng
        small = rng.integers(0, 255, (max(2, H // 64), max(2, W // 64), 3)).astype(np.uint8)
        img = cv2.resize(small, (W, H), interpolation=cv2.INTER_CUBIC)
        img = cv2.addWeighted(img, rng.uniform(0.3, 0.9), np.full_like(img, rng.integers(30, 200)), 0.5, 0)
        for _ in range(rng.integers(3, 15)):
            c = tuple(int(v) for v in rng.integers(0, 255, 3))
            p1 = (int(rng.integers(0, W)), int(rng.integers(0, H)))
            p2 = (int(rng.integers(0, W)), int(rng.integers(0, H)))
            if rng.random() < 0.5:
                cv2.rectangle(img, p1, p2, c, -1 if rng.random() < 0.5 else int(rng.integers(2, 12)))
            else:
                cv2.line(img, p1, p2, c, int(rng.integers(2, 25)))
        noise = rng.normal(0, rng.uniform(2, 20), img.shape)
        return np.clip(img + noise, 0, 255).astype(np.uint8)

    def get(self, W, H):
        # Without pictures every background is procedural.
        usePhoto = self.rng.random() < 0.65
        return self.photo(W, H) if usePhoto and self.files else self.procedural(W, H)
