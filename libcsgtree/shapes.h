#pragma once
// Generators of the unit primitives' triangle meshes.
//
// Each returns a new mesh (caller owns; wrap it in an AutoPtr) of
// position-only records, without surfaces or vertex format, closed, with every
// triangle counter-clockwise seen from outside.  Vertex and triangle orders
// are part of the output.  Sizes in millimetres.

#include "libcsgtree/SceneMesh.h"

// Cube of edge e centred on the origin: 8 vertices (vertex k has x, y, z at
// +e/2 for bits 0, 1, 2 of k set), 12 triangles.
LibOrn::Mesh::TriangleMesh *shape_box(float e);

// Unit cube [0, 1]^3 with nx grid points along x and z and ny along y on each
// face.  nx, ny >= 3 (asserted; callers pass at least 3).
LibOrn::Mesh::TriangleMesh *shape_cube_grid(int nx, int ny);

// Cone frustum, axis z, disc of radius r0 on z = 0 and r1 on z = h, bent from
// shape_cube_grid(n', 3) with n' = n made odd (n + 1 when even); n >= 2.
// The upper row of side quads has zero area.
LibOrn::Mesh::TriangleMesh *shape_cylinder(float r0, float r1, float h, int n);

// Sphere of radius r centred on the origin: shape_cube_grid(n', n')
// projected from its centre; 6n'^2 - 12n' + 8 vertices, 12(n' - 1)^2
// triangles.  n >= 2.
LibOrn::Mesh::TriangleMesh *shape_sphere(float r, int n);

// Solid between an m-gon in the ellipse of radii (a, b) on z = 0 and one in
// the ellipse (c, d) on z = h: 2m vertices, 4m - 4 triangles (caps only for
// m >= 3).  m below 2 throws Fatal: there is no mesh to make.
LibOrn::Mesh::TriangleMesh *shape_cylinder_eliptic(float a, float b, float c, float d, float h, int m);
