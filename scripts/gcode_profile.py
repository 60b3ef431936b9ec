#!/usr/bin/env python3
"""What a G-code file prints, read from its moves alone (no slicer's comments).

    scripts/gcode_profile.py [--nozzle MM] FILE...

One line per file:

    FILE layers=N walls=W bottom=B top=T infill=D filament_mm=E

- layers: heights at which something is extruded;
- walls: the loops along the part's outline on the middle layer: the run of
  extrusions, about one line width apart, that a horizontal line through the
  layer meets from the outside in (the median over several lines, from both
  sides; the infill's ends, which overlap the inner wall, are closer);
- bottom, top: the layers from the first (last) one on that are solid at the
  middle of the part: their extrusions cover more than 70 % of a small square
  there, at one nozzle width per line; read only where the part ends in a
  flat face, "-" on a curved end;
- infill: the share in percent of a square about the middle of the part that
  the extrusions cover, at one nozzle width per line, the mean over the middle
  fifth of the layers (holes and their walls inside the square count too, for
  every slicer alike);
- filament_mm: the filament the file extrudes, net of retractions.

Relative and absolute extrusion (M82/M83), G92 and firmware retraction (G10,
G11) are understood.  A figure that cannot be read is "-".
"""

import math
import re
import statistics
import sys

WORD = re.compile(r"([A-Za-z])([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)")


def read_layers(path):
    """{z: [(x0, y0, x1, y1), ...]} of extruding moves, and the filament used."""
    layers = {}
    x = y = z = e = 0.0
    relative = False
    filament = 0.0
    with open(path, errors="replace") as f:
        for line in f:
            code = line.split(";", 1)[0].strip()
            if not code:
                continue
            words = dict((k.upper(), float(v)) for k, v in WORD.findall(code))
            head = code.split()[0].upper()
            if head == "M82":
                relative = False
            elif head == "M83":
                relative = True
            elif head == "G92":
                if "E" in words:
                    e = words["E"]
            elif head in ("G0", "G1", "G00", "G01"):
                nx, ny, nz = words.get("X", x), words.get("Y", y), words.get("Z", z)
                de = 0.0
                if "E" in words:
                    de = words["E"] if relative else words["E"] - e
                    if not relative:
                        e = words["E"]
                if de > 0 and (nx != x or ny != y):
                    layers.setdefault(round(nz, 3), []).append((x, y, nx, ny))
                filament += de  # net: a retraction and its prime cancel
                x, y, z = nx, ny, nz
    return layers, filament


def crossings(segments, yline):
    """Where the extrusions meet the line y = yline, sorted.  Half-open
    spans, so that a line through a vertex meets one of its two segments."""
    xs = []
    for (x0, y0, x1, y1) in segments:
        if (y0 < yline <= y1) or (y1 < yline <= y0):
            t = (yline - y0) / (y1 - y0)
            xs.append(x0 + t * (x1 - x0))
    xs.sort()
    return xs


def bounds(segments):
    xs = [p for s in segments for p in (s[0], s[2])]
    ys = [p for s in segments for p in (s[1], s[3])]
    return min(xs), max(xs), min(ys), max(ys)


def wall_count(segments, nozzle):
    x0, x1, y0, y1 = bounds(segments)
    counts = []
    for k in (0.35, 0.42, 0.5, 0.58, 0.65):
        xs = crossings(segments, y0 + k * (y1 - y0))
        if len(xs) < 4:
            continue
        for run in (xs, [-v for v in reversed(xs)]):
            n = 1
            while n < len(run) and 0.8 * nozzle < run[n] - run[n - 1] < 1.4 * nozzle:
                n += 1
            counts.append(n)
    return int(statistics.median(counts)) if counts else None


def clipped_length(segment, x0, y0, x1, y1):
    """Length of the part of a segment inside the box (Liang-Barsky)."""
    ax, ay, bx, by = segment
    dx, dy = bx - ax, by - ay
    t0, t1 = 0.0, 1.0
    for p, q in ((-dx, ax - x0), (dx, x1 - ax), (-dy, ay - y0), (dy, y1 - ay)):
        if p == 0:
            if q < 0:
                return 0.0
        else:
            r = q / p
            if p < 0:
                t0 = max(t0, r)
            else:
                t1 = min(t1, r)
    return max(0.0, t1 - t0) * math.hypot(dx, dy)


def density(segments, nozzle, centre, reach):
    """Percent of the square of half-side `reach` about `centre` that the
    layer's extrusions cover, at one nozzle width per line."""
    cx, cy = centre
    box = (cx - reach, cy - reach, cx + reach, cy + reach)
    length = sum(clipped_length(s, *box) for s in segments)
    return 100.0 * length * nozzle / (4.0 * reach * reach)


def profile(path, nozzle):
    layers, filament = read_layers(path)
    zs = sorted(layers)
    out = {"layers": len(zs), "walls": None, "bottom": None, "top": None, "infill": None, "filament_mm": filament}
    if len(zs) < 3:
        return out
    middle = layers[zs[len(zs) // 2]]
    out["walls"] = wall_count(middle, nozzle)
    x0, x1, y0, y1 = bounds(middle)
    centre = ((x0 + x1) / 2, (y0 + y1) / 2)
    # A square about the middle, well inside the walls of the middle layer.
    reach = 0.3 * min(x1 - x0, y1 - y0)
    # Patterns whose lines slide from layer to layer deposit more on some
    # layers than on others: the mean over the middle fifth of the layers.
    out["infill"] = statistics.mean(density(layers[z], nozzle, centre, reach)
                                    for z in zs[int(0.4 * len(zs)):int(0.6 * len(zs)) + 1])

    def solid(z):
        return density(layers[z], nozzle, centre, min(reach, 2.0)) > 70.0

    def run(order):
        n = 0
        for z in order:
            if not solid(z):
                break
            n += 1
        return n

    # Cover layers are counted where the part ends in a flat face (its first
    # or last layer as wide as its middle one): on a curved end the count
    # follows the slope and how each slicer widens its skins there.
    def flat(z):
        a0, a1, b0, b1 = bounds(layers[z])
        return a1 - a0 >= 0.8 * (x1 - x0) and b1 - b0 >= 0.8 * (y1 - y0)

    if flat(zs[0]):
        out["bottom"] = run(zs)
    if flat(zs[-1]):
        out["top"] = run(reversed(zs))
    return out


def main(argv):
    nozzle = 0.4
    files = []
    i = 0
    while i < len(argv):
        if argv[i] == "--nozzle":
            nozzle = float(argv[i + 1])
            i += 2
        else:
            files.append(argv[i])
            i += 1
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for f in files:
        p = profile(f, nozzle)

        def fmt(k, spec="%d"):
            return "-" if p[k] is None else spec % p[k]

        print("%s layers=%d walls=%s bottom=%s top=%s infill=%s filament_mm=%.0f" %
              (f, p["layers"], fmt("walls"), fmt("bottom"), fmt("top"), fmt("infill", "%.1f"), p["filament_mm"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
