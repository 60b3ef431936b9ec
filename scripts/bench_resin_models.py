#!/usr/bin/env python3
"""The STL models of the resin benchmark (scripts/bench_resin.sh), written
for the peer slicer; Brivo slices the same shapes from CSG scripts (posts and
slab) or from the same STL (organic).

    bench_resin_models.py FOLDER ORGANIC_STL

writes into FOLDER:
  posts<h>.stl for h in 15, 60, 120, 150: 28 posts of radius 6 mm and h mm, 4
      by 7, 16.5 mm apart (Brivo: cylinder(6, h) on the same grid), 128 sides
      each;
  slab.stl: a 64 x 112 x 10 mm slab with 8 by 14 holes of radius 2.5 mm, one
      in the middle of each 8 mm cell, 64 sides each, closed and consistently
      oriented (each cell's faces fanned from its corners);
  organic.stl: ORGANIC_STL (the filament benchmark's blob, about 90 mm wide
      and 100 mm tall) scaled by 0.7 about the origin, so that it fits the
      68.04 mm wide plate;
  pawns160.stl: 16 pawns 160 mm tall, 4 by 4, 16.5 mm apart: each a lathe
      profile (a foot of radius 7 mm, a long tapering stem, a collar, a neck
      and a round head) turned through 96 sides, so that no two layers of a
      pawn are alike;
  lattice.stl: a 48.8 mm cube with 2,700 square channels, 30 by 30 along each
      axis (0.8 mm struts and 0.8 mm holes): the cells of a 61^3 grid of
      0.8 mm where at most one coordinate is odd, their outer faces as quads
      (Brivo: the cube and the channels as a CSG difference);
  vase.stl: a vase 70 mm tall, its radius waving between 14 and 22 mm, with
      0.8 mm walls on a 2 mm floor, 256 sides;
  text.stl: a 60 x 100 x 1.2 mm plate with 22 lines of raised text 0.8 mm
      high, 20 letters a line in a 5 x 7 pixel font of 0.5 mm pixels;
  slab05.stl: a 64 x 112 x 0.5 mm slab (Brivo: cube(64, 112, 0.5));
  honeycomb.stl: a 60 x 104 x 25 mm honeycomb plate: hexagonal cells 6 mm
      across the flats, their points along y, walls 0.6 mm thick (6.6 mm
      from cell to cell, rows 5.72 mm apart, every other one shifted by half
      a cell), cut off by a solid frame 0.6 mm thick: 18 rows, of 9 whole
      cells and of 8 whole and 2 half ones, the first and last rows cut
      across their points (Brivo: the plate less the cells' prisms within
      the frame, a CSG difference);
  honeycombcut.stl: the honeycomb's cells and walls without the frame,
      cut by the plate's edges through the cells: a cell centred on the
      plate's corner at the origin, rows of cells centred on the plate's
      lower edge and every other row's first cell on its left edge, so
      that the outline is lowest along the walls of the cells cut open at
      its lower edge (Brivo: the plate less every cell's prism, a CSG
      difference).
"""
import math
import struct
import sys


def write_stl(path, vertices, triangles):
    with open(path, "wb") as f:
        f.write(b"brivo resin benchmark".ljust(80, b" "))
        f.write(struct.pack("<I", len(triangles)))
        for a, b, c in triangles:
            A, B, C = vertices[a], vertices[b], vertices[c]
            u = [B[i] - A[i] for i in range(3)]
            v = [C[i] - A[i] for i in range(3)]
            n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
            length = math.sqrt(sum(x * x for x in n)) or 1.0
            f.write(struct.pack("<12fH", *[x / length for x in n], *A, *B, *C, 0))


def posts(height, radius=6.0, columns=4, rows=7, pitch=16.5, sides=128):
    V, T = [], []
    for i in range(columns):
        for j in range(rows):
            cx, cy = i * pitch, j * pitch
            base = len(V)
            V += [(cx, cy, 0.0), (cx, cy, height)]
            for k in range(sides):
                a = 2.0 * math.pi * k / sides
                x, y = cx + radius * math.cos(a), cy + radius * math.sin(a)
                V += [(x, y, 0.0), (x, y, height)]
            for k in range(sides):
                kn = (k + 1) % sides
                b0, t0, b1, t1 = base + 2 + 2 * k, base + 3 + 2 * k, base + 2 + 2 * kn, base + 3 + 2 * kn
                T += [(base, b1, b0), (base + 1, t0, t1), (b0, b1, t1), (b0, t1, t0)]
    return V, T


def slab(nx=8, ny=14, side=8.0, radius=2.5, height=10.0, sides=64):
    V, T = [], []
    corner = {}
    for j in range(ny + 1):
        for i in range(nx + 1):
            for top in (0, 1):
                corner[i, j, top] = len(V)
                V.append((i * side, j * side, height * top))
    for j in range(ny):
        for i in range(nx):
            cx, cy = (i + 0.5) * side, (j + 0.5) * side
            # Hole vertices at 45 degrees + k 360 / sides: k = 0, sides / 4, ...
            # face the cell's corners.
            ring = {0: [], 1: []}
            for top in (0, 1):
                for k in range(sides):
                    a = math.pi / 4.0 + 2.0 * math.pi * k / sides
                    ring[top].append(len(V))
                    V.append((cx + radius * math.cos(a), cy + radius * math.sin(a), height * top))
            ci, cj = (i + 1, i, i, i + 1), (j + 1, j + 1, j, j)
            m = sides // 4
            for top in (0, 1):
                for q in range(4):
                    A = corner[ci[q], cj[q], top]
                    B = corner[ci[(q + 1) % 4], cj[(q + 1) % 4], top]
                    k0 = q * m
                    # The arc from A's direction to B's: its first half fanned
                    # from A, the second from B, closed by A, B and the middle.
                    for t in range(m):
                        p, pn = ring[top][(k0 + t) % sides], ring[top][(k0 + t + 1) % sides]
                        origin = A if t < m // 2 else B
                        T.append((origin, pn, p) if top else (origin, p, pn))
                    mid = ring[top][(k0 + m // 2) % sides]
                    T.append((A, B, mid) if top else (A, mid, B))
            for k in range(sides):
                kn = (k + 1) % sides
                T += [(ring[0][k], ring[1][k], ring[1][kn]), (ring[0][k], ring[1][kn], ring[0][kn])]
    for t in range(nx):
        T += quad(corner[t, 0, 0], corner[t + 1, 0, 0], corner[t + 1, 0, 1], corner[t, 0, 1])
        T += quad(corner[t + 1, ny, 0], corner[t, ny, 0], corner[t, ny, 1], corner[t + 1, ny, 1])
    for t in range(ny):
        T += quad(corner[nx, t, 0], corner[nx, t + 1, 0], corner[nx, t + 1, 1], corner[nx, t, 1])
        T += quad(corner[0, t + 1, 0], corner[0, t, 0], corner[0, t, 1], corner[0, t + 1, 1])
    return V, T


# The pawn's profile, (radius, height) from the foot up, before it is
# stretched to its height: a foot, a stem tapering to a collar, a neck and
# a head (a circle of radius 6.5 through the top).
def pawn_profile(height):
    profile = [(7.0, 0.0), (7.0, 4.0), (6.0, 6.0), (5.2, 9.0)]
    stem_top = height - 44.0
    for k in range(1, 21):
        t = k / 20.0
        profile.append((5.2 - 2.4 * t, 9.0 + (stem_top - 9.0) * t))
    profile += [(5.5, stem_top + 2.0), (5.5, stem_top + 6.0), (2.6, stem_top + 9.0), (2.6, stem_top + 18.0)]
    centre = height - 6.5
    start = math.asin(2.6 / 6.5)
    for k in range(1, 17):
        a = start + (math.pi - start) * k / 16.0
        profile.append((6.5 * math.sin(a) if k < 16 else 0.0, centre - 6.5 * math.cos(a)))
    return profile


def pawns(height=160.0, columns=4, rows=4, pitch=16.5, sides=96):
    profile = pawn_profile(height)
    V, T = [], []
    for i in range(columns):
        for j in range(rows):
            cx, cy = i * pitch, j * pitch
            bottom = len(V)
            V.append((cx, cy, 0.0))
            rings = []
            for r, z in profile[:-1]:
                rings.append(len(V))
                for k in range(sides):
                    a = 2.0 * math.pi * k / sides
                    V.append((cx + r * math.cos(a), cy + r * math.sin(a), z))
            top = len(V)
            V.append((cx, cy, profile[-1][1]))
            for k in range(sides):
                kn = (k + 1) % sides
                T.append((bottom, rings[0] + kn, rings[0] + k))
                for lo, hi in zip(rings, rings[1:]):
                    T += quad(lo + k, lo + kn, hi + kn, hi + k)
                T.append((top, rings[-1] + k, rings[-1] + kn))
    return V, T


def quad(a, b, c, d):
    return [(a, b, c), (a, c, d)]


def scaled_stl(source, target, s):
    data = open(source, "rb").read()
    if len(data) < 84:
        sys.exit(f"bench_resin_models: {source}: not a binary STL file")
    n = struct.unpack("<I", data[80:84])[0]
    if len(data) < 84 + 50 * n:
        sys.exit(f"bench_resin_models: {source}: {n} facets do not fit in {len(data)} bytes")
    out = bytearray(data[:84])
    for i in range(n):
        v = list(struct.unpack("<12f", data[84 + 50 * i : 84 + 50 * i + 48]))
        for k in range(3, 12):
            v[k] *= s
        out += struct.pack("<12f", *v) + data[84 + 50 * i + 48 : 84 + 50 * i + 50]
    open(target, "wb").write(out)


def voxel_faces(solid, xs, ys, zs):
    """The outer faces of the solid cells of a grid, two triangles each,
    facing out: cell (i, j, k) spans xs[i] .. xs[i + 1] and so on, and
    solid(i, j, k) says whether it is material (False outside the grid).
    Closed; manifold when no two solid cells meet only along an edge."""
    V, T, index = [], [], {}

    def vertex(i, j, k):
        key = (i, j, k)
        if key not in index:
            index[key] = len(V)
            V.append((xs[i], ys[j], zs[k]))
        return index[key]

    n = (len(xs) - 1, len(ys) - 1, len(zs) - 1)
    for i in range(n[0]):
        for j in range(n[1]):
            for k in range(n[2]):
                if not solid(i, j, k):
                    continue
                for axis in range(3):
                    for side in (0, 1):
                        d = [0, 0, 0]
                        d[axis] = 1 if side else -1
                        if solid(i + d[0], j + d[1], k + d[2]):
                            continue
                        a = [i, j, k]
                        a[axis] += side
                        u, w = [0, 0, 0], [0, 0, 0]
                        u[(axis + 1) % 3] = 1
                        w[(axis + 2) % 3] = 1
                        q = [vertex(*a), vertex(*[a[t] + u[t] for t in range(3)]),
                             vertex(*[a[t] + u[t] + w[t] for t in range(3)]), vertex(*[a[t] + w[t] for t in range(3)])]
                        if not side:
                            q.reverse()
                        T += quad(*q)
    return V, T


def lattice(cells=61, pitch=0.8):
    def solid(i, j, k):
        inside = 0 <= i < cells and 0 <= j < cells and 0 <= k < cells
        return inside and (i % 2) + (j % 2) + (k % 2) <= 1

    xs = [pitch * i for i in range(cells + 1)]
    return voxel_faces(solid, xs, xs, xs)


def vase(height=70.0, wall=0.8, floor=2.0, sides=256, rings=280):
    def radius(z):
        return 18.0 + 4.0 * math.sin(2.0 * math.pi * z / 45.0)

    V, T = [], []

    def ring(z, r):
        base = len(V)
        for i in range(sides):
            a = 2.0 * math.pi * i / sides
            V.append((r * math.cos(a), r * math.sin(a), z))
        return base

    outer = [ring(height * k / rings, radius(height * k / rings)) for k in range(rings + 1)]
    inner = []
    for k in range(rings + 1):
        z = floor + (height - floor) * k / rings
        inner.append(ring(z, radius(z) - wall))
    bottom, top = len(V), len(V) + 1
    V += [(0.0, 0.0, 0.0), (0.0, 0.0, floor)]
    for i in range(sides):
        n = (i + 1) % sides
        T.append((bottom, outer[0] + n, outer[0] + i))
        T.append((top, inner[0] + i, inner[0] + n))
        T += quad(inner[rings] + i, outer[rings] + i, outer[rings] + n, inner[rings] + n)
        for k in range(rings):
            T += quad(outer[k] + i, outer[k] + n, outer[k + 1] + n, outer[k + 1] + i)
            T += quad(inner[k] + i, inner[k + 1] + i, inner[k + 1] + n, inner[k] + n)
    return V, T


# A 5 x 7 pixel font: seven rows of five bits a glyph, the top row first.
FONT = {
    "A": "0E 11 11 1F 11 11 11", "B": "1E 11 11 1E 11 11 1E", "C": "0E 11 10 10 10 11 0E",
    "D": "1E 11 11 11 11 11 1E", "E": "1F 10 10 1E 10 10 1F", "F": "1F 10 10 1E 10 10 10",
    "G": "0E 11 10 17 11 11 0F", "H": "11 11 11 1F 11 11 11", "I": "0E 04 04 04 04 04 0E",
    "K": "11 12 14 18 14 12 11", "L": "10 10 10 10 10 10 1F", "M": "11 1B 15 15 11 11 11",
    "N": "11 11 19 15 13 11 11", "O": "0E 11 11 11 11 11 0E", "P": "1E 11 11 1E 10 10 10",
    "R": "1E 11 11 1E 14 12 11", "S": "0F 10 10 0E 01 01 1E", "T": "1F 04 04 04 04 04 04",
    "U": "11 11 11 11 11 11 0E", "V": "11 11 11 11 11 0A 04", "W": "11 11 11 15 15 15 0A",
    "Y": "11 11 0A 04 04 04 04", "0": "0E 11 13 15 19 11 0E", "1": "04 0C 04 04 04 04 0E",
    "2": "0E 11 01 02 04 08 1F", "3": "1F 02 04 02 01 11 0E", "5": "1F 10 1E 01 01 11 0E",
    "8": "0E 11 11 0E 11 11 0E", " ": "00 00 00 00 00 00 00",
}
TEXT = "BRIVO SLICES RESIN PRINTS LAYER BY LAYER 0123 5 8 "


def text_plate(width=60.0, depth=100.0, plate=1.2, relief=0.8, pixel=0.5, lines=22, columns=20):
    nx, ny = int(round(width / pixel)), int(round(depth / pixel))
    raised = [[False] * ny for _ in range(nx)]
    for line in range(lines):
        for col in range(columns):
            rows = FONT[TEXT[(line * columns + col) % len(TEXT)]].split()
            for r, bits in enumerate(rows):
                for c in range(5):
                    if int(bits, 16) >> (4 - c) & 1:
                        x, y = 2 + col * 6 + c, ny - 3 - line * 9 - r
                        if 0 <= x < nx and 0 <= y < ny:
                            raised[x][y] = True
    # Strokes that meet only at a corner would share an edge of four faces:
    # such a corner is filled.
    changed = True
    while changed:
        changed = False
        for x in range(nx - 1):
            for y in range(ny - 1):
                a, b, c, d = raised[x][y], raised[x + 1][y], raised[x][y + 1], raised[x + 1][y + 1]
                if a and d and not b and not c:
                    raised[x + 1][y] = changed = True
                elif b and c and not a and not d:
                    raised[x][y] = changed = True

    def solid(i, j, k):
        if not (0 <= i < nx and 0 <= j < ny):
            return False
        return k == 0 or (k == 1 and raised[i][j])

    xs = [pixel * i for i in range(nx + 1)]
    ys = [pixel * j for j in range(ny + 1)]
    return voxel_faces(solid, xs, ys, [0.0, plate, plate + relief])


def clip_convex(poly, axis, bound, below):
    """The part of a convex polygon on one side of the line where coordinate
    axis is bound: below it (below true) or above."""
    out = []
    for i, p in enumerate(poly):
        q = poly[(i + 1) % len(poly)]
        p_in = p[axis] <= bound if below else p[axis] >= bound
        q_in = q[axis] <= bound if below else q[axis] >= bound
        if p_in:
            out.append(p)
        if p_in != q_in:
            t = (bound - p[axis]) / (q[axis] - p[axis])
            r = [p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])]
            r[axis] = bound
            out.append(tuple(r))
    return [p for i, p in enumerate(out) if p != out[i - 1]]


def honeycomb_holes(width=60.0, depth=104.0, cell=6.0, wall=0.6, rows=18):
    """The cells of honeycomb(): convex polygons, counter-clockwise, cut
    off by the frame."""
    pitch = cell + wall
    r = cell / math.sqrt(3.0)  # centre to point
    row_pitch = pitch * math.sqrt(3.0) / 2.0
    holes = []
    for j in range(rows):
        cy = depth / 2.0 + (j - (rows - 1) / 2.0) * row_pitch
        x0 = wall + cell / 2.0 if j % 2 == 0 else wall + cell / 2.0 - pitch / 2.0
        i = 0
        while x0 + pitch * i - cell / 2.0 < width - wall:
            cx = x0 + pitch * i
            i += 1
            # Rounded, so that a flat on the frame's line lies on it exactly
            # and the corners cut at either end of a row are at one height.
            hexagon = [(round(cx + cell / 2.0 * dx, 9), round(cy + r * dy, 9))
                       for dx, dy in ((0, -1), (1, -0.5), (1, 0.5), (0, 1), (-1, 0.5), (-1, -0.5))]
            for axis, bound, below in ((0, wall, False), (0, width - wall, True),
                                       (1, wall, False), (1, depth - wall, True)):
                hexagon = clip_convex(hexagon, axis, bound, below)
            hexagon = [(round(x, 9), round(y, 9)) for x, y in hexagon]
            if len(hexagon) >= 3:
                holes.append(hexagon)
    return holes


def plate_top(width, depth, holes):
    """The top of a plate with holes (convex polygons, counter-clockwise),
    cut into trapezoids between the heights of the holes' corners: each band
    of the plate between two such heights is solid from the plate's edge to
    the first hole, between holes and from the last hole to the edge (a hole
    open to the edge leaves no gap there).  Every point where a band's
    trapezoids meet a line splits the faces along it.  Returns the levels,
    the points (x, y), the function that numbers a point, the function that
    gives the x of an edge at a height, and the triangles."""
    levels = sorted({0.0, depth} | {p[1] for hole in holes for p in hole})
    points, index = [], {}

    def point(x, y):
        key = (round(x, 7), round(y, 7))
        if key not in index:
            index[key] = len(points)
            points.append((x, y))
        return index[key]

    def x_at(a, b, y):
        # The same answer for the edge however it is walked.
        if (a[1], a[0]) > (b[1], b[0]):
            a, b = b, a
        if y == a[1]:
            return a[0]
        if y == b[1]:
            return b[0]
        return a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1])

    # Each band's gaps: (x left, x right) at its bottom and at its top.
    bands, on_level = [], {y: {0.0, width} for y in levels}
    for lo, hi in zip(levels, levels[1:]):
        mid = (lo + hi) / 2.0
        spans = []
        for hole in holes:
            crossing = [(hole[k], hole[(k + 1) % len(hole)]) for k in range(len(hole))]
            crossing = [(a, b) for a, b in crossing if a[1] != b[1] and min(a[1], b[1]) <= lo and max(a[1], b[1]) >= hi]
            if len(crossing) == 2:
                left, right = sorted(crossing, key=lambda e: x_at(e[0], e[1], mid))
                spans.append((x_at(*left, lo), x_at(*left, hi), x_at(*right, lo), x_at(*right, hi)))
        spans.sort()
        gaps, x_lo, x_hi = [], 0.0, 0.0
        for l_lo, l_hi, r_lo, r_hi in spans:
            gaps.append((x_lo, l_lo, x_hi, l_hi))
            x_lo, x_hi = r_lo, r_hi
        gaps.append((x_lo, width, x_hi, width))
        gaps = [g for g in gaps if g[1] - g[0] > 1e-9 or g[3] - g[2] > 1e-9]
        for a_lo, b_lo, a_hi, b_hi in gaps:
            on_level[lo] |= {a_lo, b_lo}
            on_level[hi] |= {a_hi, b_hi}
        bands.append((lo, hi, gaps))
    on_level = {y: sorted(xs) for y, xs in on_level.items()}

    def chain(y, a, b):
        return [point(x, y) for x in on_level[y] if a - 1e-9 <= x <= b + 1e-9]

    top = []  # counter-clockwise from above
    for lo, hi, gaps in bands:
        for a_lo, b_lo, a_hi, b_hi in gaps:
            bottom_chain, top_chain = chain(lo, a_lo, b_lo), chain(hi, a_hi, b_hi)
            i = j = 0
            while i + 1 < len(bottom_chain) or j + 1 < len(top_chain):
                if j + 1 == len(top_chain) or (i + 1 < len(bottom_chain) and
                                                points[bottom_chain[i + 1]][0] <= points[top_chain[j + 1]][0]):
                    top.append((bottom_chain[i], bottom_chain[i + 1], top_chain[j]))
                    i += 1
                else:
                    top.append((bottom_chain[i], top_chain[j + 1], top_chain[j]))
                    j += 1
    return levels, points, point, x_at, top


def honeycomb(width=60.0, depth=104.0, height=25.0):
    """A plate with the holes of honeycomb_holes(), cut into trapezoids
    between the heights of the holes' corners: each band of the plate
    between two such heights is solid from the plate's edge to the first
    hole, between holes and from the last hole to the edge.  Every point
    where a band's trapezoids meet a line splits the faces along it (the
    other bands' trapezoids and the walls), so that the mesh is closed
    without T-junctions."""
    holes = honeycomb_holes(width, depth)
    levels, points, point, x_at, top = plate_top(width, depth, holes)

    # The walls: the plate's edge counter-clockwise, each hole clockwise,
    # split at every level they cross.
    loops = [[point(0.0, 0.0)] + [point(width, y) for y in levels] + [point(0.0, y) for y in reversed(levels[1:])]]
    for hole in holes:
        loop = []
        ring = hole[::-1]
        for k, a in enumerate(ring):
            b = ring[(k + 1) % len(ring)]
            loop.append(point(*a))
            between = [y for y in levels if min(a[1], b[1]) < y < max(a[1], b[1])]
            for y in (between if b[1] > a[1] else between[::-1]):
                loop.append(point(x_at(a, b, y), y))
        loops.append(loop)

    V = [(x, y, z) for x, y in points for z in (0.0, height)]
    T = []
    for a, b, c in top:
        T += [(2 * a + 1, 2 * b + 1, 2 * c + 1), (2 * a, 2 * c, 2 * b)]
    for loop in loops:
        for k, p in enumerate(loop):
            q = loop[(k + 1) % len(loop)]
            T += quad(2 * p, 2 * q, 2 * q + 1, 2 * p + 1)
    return V, T


def honeycomb_cut(width=60.0, depth=104.0, height=25.0, cell=6.0, wall=0.6):
    """The plate of honeycombcut.stl: its top cut into trapezoids between the
    heights of the cells' corners as honeycomb() does, the bands' gaps
    between cells open to the plate's edges; the walls stand on the edges
    of the top that no other face of it shares, the plate's outline and
    the cells' sides alike."""
    pitch = cell + wall
    r = cell / math.sqrt(3.0)
    row_pitch = pitch * math.sqrt(3.0) / 2.0
    holes = []
    j = 0
    while j * row_pitch - r < depth:
        cy = j * row_pitch
        shift = 0.0 if j % 2 == 0 else pitch / 2.0
        i = -1
        while shift + pitch * i - cell / 2.0 < width:
            cx = shift + pitch * i
            i += 1
            hexagon = [(round(cx + cell / 2.0 * dx, 9), round(cy + r * dy, 9))
                       for dx, dy in ((0, -1), (1, -0.5), (1, 0.5), (0, 1), (-1, 0.5), (-1, -0.5))]
            for axis, bound, below in ((0, 0.0, False), (0, width, True), (1, 0.0, False), (1, depth, True)):
                hexagon = clip_convex(hexagon, axis, bound, below)
            hexagon = [(round(x, 9), round(y, 9)) for x, y in hexagon]
            if len(hexagon) >= 3 and abs(sum(hexagon[k - 1][0] * hexagon[k][1] - hexagon[k][0] * hexagon[k - 1][1]
                                                for k in range(len(hexagon)))) > 1e-9:
                holes.append(hexagon)
        j += 1
    levels, points, point, x_at, top = plate_top(width, depth, holes)
    edges = {}
    for a, b, c in top:
        for p, q in ((a, b), (b, c), (c, a)):
            edges[(p, q)] = edges.get((p, q), 0) + 1
    V = [(x, y, z) for x, y in points for z in (0.0, height)]
    T = []
    for a, b, c in top:
        T += [(2 * a + 1, 2 * b + 1, 2 * c + 1), (2 * a, 2 * c, 2 * b)]
    for (p, q), n in sorted(edges.items()):
        if (q, p) not in edges:
            T += quad(2 * p, 2 * q, 2 * q + 1, 2 * p + 1)
    return V, T


def box(x, y, z):
    V = [(a * x, b * y, c * z) for c in (0, 1) for b in (0, 1) for a in (0, 1)]
    T = quad(0, 2, 3, 1) + quad(4, 5, 7, 6) + quad(0, 1, 5, 4) + quad(2, 6, 7, 3) + quad(0, 4, 6, 2) + quad(1, 3, 7, 5)
    return V, T


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench_resin_models.py FOLDER ORGANIC_STL")
    folder = sys.argv[1]
    for h in (15, 60, 120, 150):
        write_stl(f"{folder}/posts{h}.stl", *posts(float(h)))
    write_stl(f"{folder}/slab.stl", *slab())
    scaled_stl(sys.argv[2], f"{folder}/organic.stl", 0.7)
    write_stl(f"{folder}/pawns160.stl", *pawns())
    write_stl(f"{folder}/lattice.stl", *lattice())
    write_stl(f"{folder}/vase.stl", *vase())
    write_stl(f"{folder}/text.stl", *text_plate())
    write_stl(f"{folder}/slab05.stl", *box(64.0, 112.0, 0.5))
    write_stl(f"{folder}/honeycomb.stl", *honeycomb())
    write_stl(f"{folder}/honeycombcut.stl", *honeycomb_cut())


if __name__ == "__main__":
    main()
