// The modelling interface, table-driven: one Lua test script per topic run
// through the host, argument checking messages of snippets, and the meshes
// that extrusions give.

#include "ScriptTestHarness.h"

#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_volume.h"
#include "libcsgtree_lua/LuaShape.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/luabind.hpp>

#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

// Runs Lua scripts and one-line snippets through Script, then checks either the error they raise
// or the geometry they emit. The parameterized suites each feed a table of rows into one test
// body: the row's text becomes a script, and the result is read back from error(), errorLine() or
// emitted(). Emitted shapes are looked up by brush number, so the numbers in the Lua code and in
// the checks have to agree. The mesh checks sum over triangles to get volume, area and centroid,
// which also shows which way the faces point. The last test reaches into the live Lua state, which
// it can do once execute() has run.
const std::string c_Scripts = std::string(BRIVO_LUA_TEST_SCRIPTS) + "/";

} // namespace

class LuaTopicScripts : public ScriptTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(LuaTopicScripts, RunWithoutFailedChecks)
{
  // execute() returns true on failure, so success is the false case. A Lua error raised in the
  // script, a failing assert among them, ends up here with its text and line. The folder constant
  // already ends in a slash, so the file name is appended as it stands.
  AutoPtr<Script> s(new Script(c_Scripts + GetParam(), c_Scripts, m_Host));
  EXPECT_FALSE(s->execute()) << s->error() << " (line " << s->errorLine() << ")";
}

INSTANTIATE_TEST_SUITE_P(Lua, LuaTopicScripts,
                         ::testing::Values("vectors.lua", "shapes.lua", "extrusions.lua", "console.lua",
                                           "magnets.lua", "meshes.lua", "equations.lua", "voronoi.lua",
                                           "text.lua", "contours.lua"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Turns "vectors.lua" into "vectors". GoogleTest accepts only letters,
                           // digits and underscores in the name of a parameterized test, so the
                           // dot has to go; two scripts that differ only after the first dot would
                           // clash.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// One row of the argument tables. The pointers refer to string literals, so copying a row is cheap
// and nothing needs freeing.
struct t_SnippetCase
{
  // Becomes the suffix of the test name, so it must be unique within its instantiation and made of
  // letters, digits and underscores.
  const char *name;
  const char *snippet; // one line; a failing call
  const char *error;   // the start of the expected error text
};

class LuaArgumentChecks : public ScriptTest, public ::testing::WithParamInterface<t_SnippetCase>
{
};

TEST_P(LuaArgumentChecks, ReportTheirMessageOnTheirLine)
{
  AutoPtr<Script> s = run(std::string("local unused = 0\n") + GetParam().snippet + "\nemit(Void, 0)\n");
  // Stops here if the snippet ran through, since the error text and line mean nothing without an
  // error.
  ASSERT_TRUE(s->hasErrors());
  // Compares the error with the expected text over the length of the latter. A row may thus stop
  // before a part that varies, as emit_nan does before the printed number. The full message is
  // streamed so that a mismatch shows what followed.
  EXPECT_EQ(s->error().substr(0, std::string(GetParam().error).size()), GetParam().error) << s->error();
  EXPECT_EQ(s->errorLine(), 2);
}

// Rows with two bad arguments pin the order of the checks: emit(nil, 300) has to name the nil
// shape before the range, and ui_scalar('s', 0/0, 1, 0) the empty interval before the default.
// 2^32 is whole but would become 0 if it were cut to 32 bits before the range check, and so pass
// as a valid brush. Positions in messages count from 1: the unequal sections have 3 and 2 points,
// and the error names section 2. A bare magnet given to snap is not found by its own name, while
// one inside a union is.
INSTANTIATE_TEST_SUITE_P(
    Lua, LuaArgumentChecks,
    ::testing::Values(
        t_SnippetCase{"union_number", "union({sphere(1), 3})", "[union] (array) with non shape value (nil?)"},
        t_SnippetCase{"intersection_vector", "intersection({v(1, 2, 3, 4)})",
                      "[intersection] (array) with non shape value (nil?)"},
        t_SnippetCase{"difference_table", "difference({sphere(1), {}})",
                      "[difference] (array) with non shape value (nil?)"},
        t_SnippetCase{"union_not_table", "union(sphere(1))", "[union] expects a table of shapes"},
        t_SnippetCase{"emit_256", "emit(sphere(1), 256)",
                      "[emit] brush id is currently limited to the range 0-255"},
        t_SnippetCase{"emit_negative", "emit(sphere(1), -1)",
                      "[emit] brush id is currently limited to the range 0-255"},
        t_SnippetCase{"emit_nil", "emit(nil, 300)", "[emit] nil shape"},
        t_SnippetCase{"emit_nan", "emit(sphere(1), 0/0)",
                      "[emit] brush id must be a whole number from 0 to 255, got "},
        t_SnippetCase{"emit_infinite", "emit(sphere(1), 1/0)",
                      "[emit] brush id must be a whole number from 0 to 255, got inf"},
        t_SnippetCase{"emit_fraction", "emit(sphere(1), 1.5)",
                      "[emit] brush id must be a whole number from 0 to 255, got 1.5"},
        t_SnippetCase{"emit_wrapping_to_zero", "emit(sphere(1), 2^32)",
                      "[emit] brush id is currently limited to the range 0-255"},
        t_SnippetCase{"v_three_numbers", "v(1, 2, 3)", "No matching overload found"},
        t_SnippetCase{"print_number", "print(3)", "No matching overload found"},
        t_SnippetCase{"shape_times_matrix", "local x = sphere(1) * Matrix()", ""},
        t_SnippetCase{"m_fifteen", "m(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15)",
                      "[m] expects exactly sixteen numbers"},
        t_SnippetCase{"at_out_of_range", "Matrix():at(4, 0)", "[Matrix:at] indices must be from 0 to 3"},
        t_SnippetCase{"polyhedron_first", "polyhedron(3, {})", "[polyhedron] (first arg) expecting a table"},
        t_SnippetCase{"polyhedron_second", "polyhedron({}, 3)",
                      "[polyhedron] (second arg) expecting a table"},
        t_SnippetCase{"polyhedron_points", "polyhedron({v(0,0,0,0), v(1,0,0,0)}, {})",
                      "[polyhedron] (second arg) not enough points (needs three or more)"},
        t_SnippetCase{"polyhedron_triangles", "polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {})",
                      "[polyhedron] (third arg) not enough triangles (needs one or more)"},
        t_SnippetCase{"polyhedron_not_vector", "polyhedron({v(0,0,0,0), v(1,0,0,0), 3}, {v(0,1,2,0)})",
                      "unable to make cast"},
        t_SnippetCase{"linear_extrude_points", "linear_extrude(v(0,0,1,0), {v(0,0,0,0), v(1,0,0,0)}, false)",
                      "[linear_extrude] (second arg) not enough points (needs three or more)"},
        t_SnippetCase{"rotate_extrude_first", "rotate_extrude(3, 4)",
                      "[rotate_extrude] (first arg) expecting a table"},
        t_SnippetCase{"rotate_extrude_negative", "rotate_extrude({v(1,0,0,0), v(2,0,0,0)}, -1)",
                      "[rotate_extrude] (second arg) the number of segments cannot be negative"},
        t_SnippetCase{"sections_one", "sections_extrude({{v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}})",
                      "[sections_extrude] needs two or more sections"},
        t_SnippetCase{"sections_unequal",
                      "sections_extrude({{v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0,0,1,0), v(1,0,1,0)}})",
                      "[sections_extrude] section 2 has 2 points"},
        t_SnippetCase{"snap_both_nil", "snap(nil, 'a', nil, 'b')", "[snap] first shape is nil"},
        t_SnippetCase{"snap_second_nil", "snap(sphere(1), 'a', nil, 'b')", "[snap] second shape is nil"},
        t_SnippetCase{"snap_bare_magnet", "snap(magnet('a'), 'a', union({magnet('b'), Void}), 'b')",
                      "[snap] no magnet 'a' in first shape"},
        t_SnippetCase{"snap_second_missing", "snap(union({magnet('a'), Void}), 'a', sphere(1), 'b')",
                      "[snap] no magnet 'b' in second shape"},
        t_SnippetCase{"duplicate_nil", "duplicate(nil)", "[duplicate] nil shape"},
        t_SnippetCase{"ui_scalar_outside", "ui_scalar('s', 2, 0, 1)",
                      "[ui_scalar] default scalar value is outside interval"},
        t_SnippetCase{"ui_scalar_empty", "ui_scalar('s', 0/0, 1, 0)",
                      "[ui_scalar] empty scalar interval (min > max)"},
        t_SnippetCase{"ui_number_outside", "ui_number('n', 5, 10, 0)",
                      "[ui_number] default integer value is outside interval"},
        t_SnippetCase{"ui_radio_empty", "ui_radio('r', {})", "[ui_radio] no options given (empty array)"},
        t_SnippetCase{"ui_radio_number", "ui_radio('r', 3)", "[ui_radio] invalid options."},
        t_SnippetCase{"ui_combo_empty", "ui_combo('c', {})", "[ui_combo] no options given (empty array)"},
        t_SnippetCase{"ui_pick_empty", "ui_pick('')", "[ui_pick] empty pick name"},
        t_SnippetCase{"ui_field_unknown", "ui_field_value_at('f', v(0,0,0,0))",
                      "[ui_field_value_at] no ui field tweak 'f' is known"}),
    [](const ::testing::TestParamInfo<t_SnippetCase> &info) { return std::string(info.param.name); });

// The mesh, offset, hull, Voronoi, file and text functions: each snippet
// works on the cube c.
#define CUBE "local c = cube(v(10, 10, 10, 0)) "
INSTANTIATE_TEST_SUITE_P(
    Geometry, LuaArgumentChecks,
    ::testing::Values(
        t_SnippetCase{"offsets_nil", CUBE "linear_offsets(nil, {v(1,0,0,0)}, {1})",
                      "[linear_offsets] nil shape"},
        t_SnippetCase{"offsets_more_distances", CUBE "linear_offsets(c, {v(1,0,0,0)}, {1, 2})",
                      "[linear_offsets] 2 distances for 1 directions"},
        t_SnippetCase{"offsets_zero_direction", CUBE "linear_offsets(c, {v(0,0,0,0)}, {1})",
                      "[linear_offsets] offset 1: the direction (0, 0, 0) has no length"},
        t_SnippetCase{"offsets_nan_distance", CUBE "linear_offsets(c, {v(1,0,0,0)}, {0/0})",
                      "[linear_offsets] offset 1"},
        t_SnippetCase{
            "offsets_open_mesh",
            CUBE "linear_offsets(polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)}, {v(0,1,2,0)}), "
                 "{v(1,0,0,0)}, {1})",
            "[computeNeighbors] E != edge_to_triangle.end(): the mesh is not closed: 3 edges border "
            "a single triangle, the first from (0, 0, 0) to (1, 0, 0)"},
        t_SnippetCase{"offsets_non_manifold",
                      CUBE "linear_offsets(polyhedron({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0), v(1,1,0,0)}, "
                           "{v(0,1,2,0), v(0,1,3,0)}), {v(1,0,0,0)}, {1})",
                      "[computeNeighbors] non-manifold mesh: two triangles run along the edge from (0, 0, 0) "
                      "to (1, 0, 0) in the same direction: they disagree on which side is outside"},
        t_SnippetCase{"offsets_union", CUBE "linear_offsets(union({c, sphere(1)}), {v(1,0,0,0)}, {1})",
                      "linear offset only applies to meshes"},
        t_SnippetCase{"flip_nil", CUBE "flip(nil)", "[flip] nil shape"},
        t_SnippetCase{"flip_sphere", CUBE "flip(sphere(1))", "[flip] applies only to meshes"},
        t_SnippetCase{"merge_nil", CUBE "merge_vertices(nil)", "[merge_vertices] nil shape"},
        t_SnippetCase{"merge_cone", CUBE "merge_vertices(cone(1, 2, 3))",
                      "merge_vertices only applies to meshes"},
        t_SnippetCase{"hull_empty", CUBE "convex_hull({})", "[convex_hull] no points in given table"},
        t_SnippetCase{"hull_three", CUBE "convex_hull({v(0,0,0,0), v(1,0,0,0), v(0,1,0,0)})",
                      "Qhull error: "},
        t_SnippetCase{"hull_difference", CUBE "convex_hull(difference({c, sphere(1)}))",
                      "[convex_hull] only applies to meshes, union of meshes or tables of points"},
        t_SnippetCase{"hull_number", CUBE "convex_hull(3)",
                      "[convex_hull] only applies to meshes, union of meshes or tables of points"},
        t_SnippetCase{"information_nil", CUBE "mesh_vertices(nil)", "[mesh_information] nil shape"},
        t_SnippetCase{"information_union", CUBE "mesh_normals(union({c, sphere(1)}))",
                      "[mesh_information] only works on mesh primitives"},
        t_SnippetCase{"dump_nil", CUBE "dump(nil, 'x.stl')", "[dump] nil shape"},
        t_SnippetCase{"dump_union_of_shapes", CUBE "dump(union({c, sphere(1)}), 'x.stl')",
                      "[dump] only applies to meshes"},
        t_SnippetCase{"dump_text", CUBE "dump(font():str('Hi', 0), 'x.stl')",
                      "[dump] only applies to meshes"},
        t_SnippetCase{"dump_parent_folder", CUBE "dump(c, '../x.stl')", "[dump] cannot write '../x.stl': "},
        t_SnippetCase{"dump_absolute", CUBE "dump(c, '/tmp/brivo-dump-x.stl')",
                      "[dump] cannot write '/tmp/brivo-dump-x.stl': "},
        // Formats are chosen by extension: the message lists the ones that write.
        t_SnippetCase{
            "dump_no_extension", CUBE "dump(c, 'x')",
            "[dump] cannot write 'x': the name has no extension (known extensions: mesh, obj, off, ply, "
            "stl, wrl)"},
        t_SnippetCase{
            "dump_read_only_format", CUBE "dump(c, 'x.map')",
            "[dump] cannot write 'x.map': no mesh writer knows the extension 'map' (known extensions: "
            "mesh, obj, off, ply, stl, wrl)"},
        t_SnippetCase{"dump_union_unknown_format", CUBE "dump_union({c}, 'x.step')",
                      "[dump_mesh_union] cannot write 'x.step': no mesh writer knows the extension 'step'"},
        // The message names the file asked for, not the temporary file
        // made beside it.
        t_SnippetCase{"dump_folder_taken_by_a_file", CUBE "dump(c, 'model.lua/x.stl')",
                      "[dump] cannot write 'model.lua/x.stl': Not a directory"},
        // A NaN size or placement wrote a file of NaN vertices.
        t_SnippetCase{"dump_nan_placement", CUBE "dump(scale(v(0/0, 1, 1, 0)) * c, 'x.stl')",
                      "[dump] cannot write 'x.stl': vertex 0 lies at (nan -5 -5), not a finite place"},
        t_SnippetCase{
            "dump_union_infinite_size", CUBE "dump_union({c, scale(v(1, 1/0, 1, 0)) * c}, 'x.stl')",
            "[dump_mesh_union] cannot write 'x.stl': vertex 8 lies at (-5 nan -5), not a finite place"},
        // 0 collapsed the outlines onto the origin; NaN or below 0 made them
        // NaN or mirrored.
        t_SnippetCase{
            "image_contouring_zero_pixel", CUBE "image_contouring('img.png', 0)",
            "[image_contouring] (second arg) the pixel size must be a positive number of mm, not 0"},
        t_SnippetCase{
            "image_contouring_nan_pixel", CUBE "image_contouring('img.png', 0/0)",
            "[image_contouring] (second arg) the pixel size must be a positive number of mm, not nan"},
        t_SnippetCase{
            "image_contouring_negative_pixel", CUBE "image_contouring('img.png', -0.1)",
            "[image_contouring] (second arg) the pixel size must be a positive number of mm, not -0.1"},
        t_SnippetCase{"dump_union_outside", CUBE "dump_union({c}, '../x.stl')",
                      "[dump_mesh_union] cannot write '../x.stl': "},
        // A dpi that cannot scale the drawing is refused, not replaced by 96.
        t_SnippetCase{"svg_zero_dpi", CUBE "svg_contouring('drawing.svg', 0)",
                      "[svg_contouring] (second arg) the dpi must be a positive number, not 0"},
        t_SnippetCase{"svg_negative_dpi", CUBE "svg_contouring('drawing.svg', -72)",
                      "[svg_contouring] (second arg) the dpi must be a positive number, not -72"},
        t_SnippetCase{"svg_nan_dpi", CUBE "svg_contouring('drawing.svg', 0/0)",
                      "[svg_contouring] (second arg) the dpi must be a positive number, not nan"},
        t_SnippetCase{"dump_union_not_table", CUBE "dump_union(c, 'x.stl')",
                      "[dump_mesh_union] (first arg) expecting a table"},
        t_SnippetCase{"dump_union_empty", CUBE "dump_union({}, 'x.stl')",
                      "[dump_mesh_union] no triangles to write"},
        t_SnippetCase{"dump_union_boolean", CUBE "dump_union({c, union({c, sphere(1)})}, 'x.stl')",
                      "[dump] only applies to meshes"},
        t_SnippetCase{"voronoi_face_of_49",
                      CUBE
                      "local p = {v(0,0,0,0), v(0,0,2,0)} for k = 1, 60 do p[#p + 1] = v(2 * math.cos(k * "
                      "math.pi / 30), 2 * math.sin(k * math.pi / 30), 1, 0) end voronoi3d(p)",
                      "[voronoi3d] a cell face needs "},
        t_SnippetCase{"font_empty_text", CUBE "font():str('', 0)",
                      "Font::str - expects at least one letter as input string"},
        t_SnippetCase{"font_invalid_utf8", CUBE "font():str('\\255', 0)", "wstring_convert::from_bytes"}),
    [](const ::testing::TestParamInfo<t_SnippetCase> &info) { return std::string(info.param.name); });
#undef CUBE

namespace {

// Six times the signed volume of a closed mesh: positive when its triangles
// face outwards.
double signedVolume6(const CSGTree_mesh &node)
{
  // Works on the stored vertex positions and leaves m_Transform out, so the result describes the
  // mesh before placement. For a closed mesh the sum does not depend on where the origin lies.
  const LibOrn::Mesh::TriangleMesh &mesh = *node.m_Mesh;
  double sum = 0.0;
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    // x, y and z of a triangle are indices of its three vertices, not coordinates; their order
    // decides the sign of the term below.
    const auto &tri = mesh.triangleAt(t);
    const auto &a = mesh.posAt(tri.x), &b = mesh.posAt(tri.y), &c = mesh.posAt(tri.z);
    // The triple product a . (b x c), six times the signed volume of the tetrahedron between the
    // triangle and the origin. With a, b, c at (1,0,0), (0,1,0), (0,0,1) it gives 1, and a unit
    // cube adds up to 6. The factors are widened to double before multiplying, because large terms
    // of opposite sign cancel here and float products would lose the small remainder.
    sum += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
           double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
  }
  return sum;
}

const CSGTree_mesh &meshOf(const Script &s, int brush)
{
  // Takes the first shape emitted to the brush and borrows it as a raw pointer. The reference
  // returned points into the node, so the script that holds it must outlive the result. The cast
  // gives null for a shape of another kind.
  const CSGTree_mesh *mesh = dynamic_cast<const CSGTree_mesh *>(s.emitted().at(brush).front().raw());
  if (mesh == nullptr) {
    // Throwing lets the function return a reference that is always valid: GoogleTest reports the
    // exception as a failure of the running test, whereas dereferencing null would end the whole
    // program.
    throw std::runtime_error("brush " + std::to_string(brush) + " holds no mesh");
  }
  return *mesh;
}

} // namespace

// Erosions and negative offsets: what they leave, measured on the mesh with
// its transform.  A band folded back over the faces beside it (a sheet of
// zero winding) would show in the box and in the area.
struct t_ShrinkCase
{
  // Rows fill these fields in the order of declaration, so moving or inserting one shifts the
  // values of the rows in the table below.
  const char *name;
  const char *shape; // a Lua expression
  // Smallest and largest corner of the bounding box, after the node's transform.
  float lo[3], hi[3];
  double volume;
  double area; // 0: not checked (curved surfaces)
  // Centre of mass of the solid, not the middle of the box; it catches material lost on one side
  // while the volume still fits.
  float centre[3];
  double onBox;      // mm, on the box and the centroid
  double onMeasures; // relative, on the volume and the area
};

// GoogleTest finds this overload through the argument's type when it prints a parameter. Without
// it the struct would be dumped as raw bytes, pointers included, which differ from run to run.
void PrintTo(const t_ShrinkCase &c, std::ostream *os)
{
  *os << c.name;
}

class Shrinking : public ScriptTest, public ::testing::WithParamInterface<t_ShrinkCase>
{
};

TEST_P(Shrinking, LeavesTheErodedSolidOnly)
{
  const t_ShrinkCase &c = GetParam();
  AutoPtr<Script> s = run(std::string("emit(") + c.shape + ", 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  const CSGTree_mesh &node = meshOf(*s, 0);
  const LibOrn::Mesh::TriangleMesh &mesh = *node.m_Mesh;
  // The vertices are transformed once into double precision, and the sums below index this copy.
  // Using the untransformed mesh positions would give the wrong box for the moved and scaled rows.
  std::vector<LibOrn::Math::Tuple<double, 3>> p(mesh.numVertices());
  // The single value fills the three components. The limits start beyond any expected coordinate,
  // so the first vertex replaces both. An empty mesh would leave them as they are and fail the box
  // checks.
  LibOrn::Math::Tuple<double, 3> lo(1e30), hi(-1e30);
  for (unsigned i = 0; i < mesh.numVertices(); ++i) {
    p[i] = LibOrn::Math::Tuple<double, 3>(node.m_Transform.mulPoint(mesh.posAt(i)));
    lo = LibOrn::Math::tupleMin(lo, p[i]);
    hi = LibOrn::Math::tupleMax(hi, p[i]);
  }
  // The sums keep their factors, six for the volume and two for the area, and are divided once at
  // the end.
  double volume6 = 0.0, area2 = 0.0;
  LibOrn::Math::Tuple<double, 3> moment(0.0);
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const auto &tri = mesh.triangleAt(t);
    const auto &a = p[tri.x], &b = p[tri.y], &d = p[tri.z];
    // The same triple product as in signedVolume6, here on placed vertices. Terms of triangles
    // that face the origin are negative and cancel what lies outside the solid.
    const double v6 = LibOrn::Math::dot(a, LibOrn::Math::cross(b, d));
    volume6 += v6;
    // A tetrahedron with one corner at the origin has its centroid at (a + b + d + 0) / 4.
    // Weighting that by its signed volume and dividing the total by volume6 further down gives the
    // centroid of the solid; the factor six cancels out.
    moment = moment + (a + b + d) * (v6 / 4.0);
    // The length of the cross product is twice the triangle's area and has no sign. Two coincident
    // sheets facing opposite ways cancel in the volume but add up here.
    area2 += LibOrn::Math::length(LibOrn::Math::cross(b - a, d - a));
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(lo[k], c.lo[k], c.onBox) << "axis " << k;
    EXPECT_NEAR(hi[k], c.hi[k], c.onBox) << "axis " << k;
    // A mesh that encloses nothing makes volume6 zero and the quotient not finite, which fails
    // this comparison as well.
    EXPECT_NEAR(moment[k] / volume6, c.centre[k], c.onBox) << "centroid, axis " << k;
  }
  // The tolerance scales with the expected value: 512 at 1e-5 allows about 0.005, and 2541.3 at
  // 0.01 about 25. An inside-out mesh gives a negative volume and fails.
  EXPECT_NEAR(volume6 / 6.0, c.volume, c.volume * c.onMeasures);
  if (c.area > 0.0) {
    EXPECT_NEAR(area2 / 2.0, c.area, c.area * c.onMeasures);
  }
}

// A distance applies to both sides, so eroding a cube of 10 by 1 leaves 8: volume 8 * 8 * 8 = 512,
// area 6 * 64 = 384. The scaled cube is 20 wide and leaves 18, giving 5832. Along the diagonal
// each side face moves by 1 / sqrt(2) = 0.7071, so half the width is 4.29289. Shrinking x and
// growing y gives 8 * 12 * 10 = 960. For the ball, a corner of the eroding cube must stay inside:
// (x + 1)^2 + 1 + 1 = 100 gives x = 8.9, and along x alone y reaches sqrt(100 - 4) = 9.8.
INSTANTIATE_TEST_SUITE_P(
    Lua, Shrinking,
    ::testing::Values(
        // cube(10) stands on z = 0.
        t_ShrinkCase{
            "erode_cube", "erode(cube(10), 1)", {-4, -4, 1}, {4, 4, 9}, 512.0, 384.0, {0, 0, 5}, 1e-4, 1e-5},
        t_ShrinkCase{"erode_moved_cube",
                     "erode(translate(20, 0, 0) * cube(10), 1)",
                     {16, -4, 1},
                     {24, 4, 9},
                     512.0,
                     384.0,
                     {20, 0, 5},
                     1e-4,
                     1e-5},
        // The distance is measured after the transform.
        t_ShrinkCase{"erode_scaled_cube",
                     "erode(scale(2) * cube(10), 1)",
                     {-9, -9, 1},
                     {9, 9, 19},
                     5832.0,
                     1944.0,
                     {0, 0, 10},
                     1e-4,
                     1e-5},
        t_ShrinkCase{"offset_along_x",
                     "linear_offsets(cube(10), {v(1, 0, 0, 0)}, {-1})",
                     {-4, -5, 0},
                     {4, 5, 10},
                     800.0,
                     520.0,
                     {0, 0, 5},
                     1e-4,
                     1e-5},
        // Met at a slant, each face moves by its share: 10 - sqrt(2) wide.
        t_ShrinkCase{"offset_along_a_diagonal",
                     "linear_offsets(cube(10), {v(1, 1, 0, 0)}, {-1})",
                     {-4.29289f, -4.29289f, 0},
                     {4.29289f, 4.29289f, 10},
                     737.1573,
                     490.8629,
                     {0, 0, 5},
                     1e-4,
                     1e-5},
        t_ShrinkCase{"shrink_then_grow",
                     "linear_offsets(cube(10), {v(1, 0, 0, 0), v(0, 1, 0, 0)}, {-1, 1})",
                     {-4, -6, 0},
                     {4, 6, 10},
                     960.0,
                     592.0,
                     {0, 0, 5},
                     1e-4,
                     1e-5},
        // Curved: within the tessellation and the thin folds at the
        // silhouette.  A cylinder's section loses the corners of the square;
        // the ball eroded by a cube keeps what all eight corner-shifted balls
        // share (2541.3 mm3), and eroded along x the lens of two balls 4
        // apart.
        t_ShrinkCase{"erode_cylinder",
                     "erode(cylinder(5, 10), 1)",
                     {-4, -4, 1},
                     {4, 4, 9},
                     342.5,
                     0.0,
                     {0, 0, 5},
                     1e-4,
                     0.01},
        t_ShrinkCase{"erode_ball",
                     "erode(sphere(10), 1)",
                     {-8.9f, -8.9f, -8.9f},
                     {8.9f, 8.9f, 8.9f},
                     2541.3,
                     0.0,
                     {0, 0, 0},
                     0.1,
                     0.01},
        t_ShrinkCase{"ball_along_x",
                     "linear_offsets(sphere(10), {v(1, 0, 0, 0)}, {-2})",
                     {-8, -9.8f, -9.8f},
                     {8, 9.8f, 9.8f},
                     2948.9,
                     0.0,
                     {0, 0, 0},
                     0.2,
                     0.01}),
    [](const ::testing::TestParamInfo<t_ShrinkCase> &info) { return std::string(info.param.name); });

TEST_F(ScriptTest, ExtrusionsHaveTheirCountsAndOrientation)
{
  // Uses the same script as the topic suite, but reads the meshes it emits. The brush numbers 1 to
  // 8 used below are a contract with that script: renumbering an emit there means changing them
  // here.
  AutoPtr<Script> s(new Script(c_Scripts + "extrusions.lua", c_Scripts, m_Host));
  ASSERT_FALSE(s->execute()) << s->error();
  // A clockwise square is reversed so the faces point outwards; kept as
  // given, they point inwards.
  EXPECT_NEAR(signedVolume6(meshOf(*s, 1)), 6.0, 1e-4);
  // A unit cube gives 6, so the sign alone separates the reversed outline from the one kept as
  // given.
  EXPECT_NEAR(signedVolume6(meshOf(*s, 2)), -6.0, 1e-4);
  // A prism over n points has 2n vertices, 2n side triangles and n - 2 triangles in each cap. For
  // the square that makes 8 vertices and 8 + 4 = 12 triangles.
  EXPECT_EQ(meshOf(*s, 1).m_Mesh->numVertices(), 8u);
  EXPECT_EQ(meshOf(*s, 1).m_Mesh->numTriangles(), 12u);
  // The same rule with n = 3: 6 vertices and 6 + 2 = 8 triangles.
  EXPECT_EQ(meshOf(*s, 3).m_Mesh->numVertices(), 6u);
  EXPECT_EQ(meshOf(*s, 3).m_Mesh->numTriangles(), 8u);
  // Extruded along (0, 0, 2) from z = 1: spans z 1 to 3.
  const auto &lifted = *meshOf(*s, 4).m_Mesh;
  // Starting values far outside the mesh, so the first vertex replaces both.
  float zmin = 1e9f, zmax = -1e9f;
  for (unsigned i = 0; i < lifted.numVertices(); ++i) {
    zmin = std::min(zmin, lifted.posAt(i).z);
    zmax = std::max(zmax, lifted.posAt(i).z);
  }
  // Exact comparison is fine: 1, 2 and 3 have exact float representations, and so does their sum.
  EXPECT_EQ(zmin, 1.0f);
  EXPECT_EQ(zmax, 3.0f);
  EXPECT_GT(signedVolume6(meshOf(*s, 4)), 0.0);
  // Two equal sections stitched like the kept-order extrusion.
  const auto &stitched = *meshOf(*s, 5).m_Mesh;
  const auto &extruded = *meshOf(*s, 6).m_Mesh;
  // These must stop the test on a mismatch, because the loop below uses one vertex count to index
  // both meshes.
  ASSERT_EQ(stitched.numTriangles(), extruded.numTriangles());
  ASSERT_EQ(stitched.numVertices(), extruded.numVertices());
  for (unsigned i = 0; i < stitched.numVertices(); ++i) {
    // Compares height by index, so both builders have to put their bottom and top rings in the
    // same order.
    EXPECT_EQ(stitched.posAt(i).z, extruded.posAt(i).z);
  }
  EXPECT_NEAR(signedVolume6(meshOf(*s, 5)), 6.0, 1e-4);
  // Revolved square profile: 16 vertices, 32 triangles, ring 0 at -1 radian.
  const auto &ring = *meshOf(*s, 7).m_Mesh;
  // Four profile points on four rings make 16 vertices. The ring closes on itself and needs no
  // caps: 4 * 4 quads of two triangles each give 32.
  EXPECT_EQ(ring.numVertices(), 16u);
  EXPECT_EQ(ring.numTriangles(), 32u);
  // A profile point at x = 1 turned by -1 radian lands at (cos 1, -sin 1) = (0.5403, -0.8415).
  // This fixes both the starting angle and the direction of the turn.
  EXPECT_NEAR(ring.posAt(0).x, 0.5403, 1e-4);
  EXPECT_NEAR(ring.posAt(0).y, -0.8415, 1e-4);
  // Tetrahedron: four triangles facing out.
  const auto &tet = *meshOf(*s, 8).m_Mesh;
  EXPECT_EQ(tet.numVertices(), 4u);
  EXPECT_EQ(tet.numTriangles(), 4u);
  // z is the third vertex index of the first triangle. Reversing the triangle would change the
  // index order, so this pins the winding at one place in addition to the volume below.
  EXPECT_EQ(tet.triangleAt(0).z, 1u);
  // A tetrahedron with three unit edges at a right-angled corner has volume 1/6, hence 1 here.
  EXPECT_NEAR(signedVolume6(meshOf(*s, 8)), 1.0, 1e-5);
}

TEST_F(ScriptTest, VoidIsAnEmptyShapeOfEachState)
{
  // Shapes are compared by their text, so Void only has to look like a freshly made Shape, not be
  // the same object.
  AutoPtr<Script> s = run("assert(Void:toString() == Shape():toString())\nemit(Void, 0)\n");
  ASSERT_FALSE(s->hasErrors()) << s->error();
  // The empty shape is stored under its brush like any other, not dropped by emit.
  EXPECT_EQ(s->emitted().at(0).front()->type(), "<empty>");
}

TEST_F(ScriptTest, DuplicateCopiesVoxelVolumesOnly)
{
  // script() prepares the script without running it. Its text already calls duplicate on a plain
  // Shape, so the run below also shows that a shape without voxels is accepted.
  AutoPtr<Script> s = script("a = Shape()\nb = duplicate(a)\nemit(b, 0)\n");
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(2, 2, 2);
  // The grid has 2 * 2 * 2 = 8 voxels and each holds its own index, so voxel 5 reads 5 and a
  // shifted copy would be noticed.
  for (uint32_t i = 0; i < 8; ++i) {
    (*grid)[i] = CSGTree_volume::t_Voxel(static_cast<unsigned char>(i));
  }
  t_CSGTreeHandle source(new CSGTree_volume(CSGTreeTypes::t_Point(0.5f, 0.5f, 0.5f), 0.4f, grid));
  // Row 0, column 3 is the translation along x. A value other than the default shows whether the
  // copy takes the transform along.
  source->m_Transform.at(0, 3) = 7.0f;
  // Run once to get the state, then hand the volume to the script.
  ASSERT_FALSE(s->execute()) << s->error();
  lua_State *L = s->luaState();
  // Lua gets a handle to the same node that source holds, so changes made through either one would
  // be visible in the other.
  luabind::globals(L)["vol"] = lua_Shape(s.raw(), source);
  ASSERT_EQ(luaL_dostring(L, "\n\ncopy = duplicate(vol)"), 0) << lua_tostring(L, -1);
  lua_Shape copy = luabind::object_cast<lua_Shape>(luabind::globals(L)["copy"]);
  CSGTree_volume *dup = dynamic_cast<CSGTree_volume *>(copy.m_Node.raw());
  // Ends the test before the pointer is used; it is null when the copy is not a voxel volume.
  ASSERT_NE(dup, nullptr);
  EXPECT_NE(dup, source.raw());
  // A new node could still share its voxels through the handle, so the grid itself has to be a
  // different object too.
  EXPECT_NE(dup->m_Voxels.raw(), grid.raw());
  EXPECT_EQ((*dup->m_Voxels)[5].x, 5);
  EXPECT_EQ(dup->m_Threshold, 0.4f);
  EXPECT_EQ(dup->m_Transform.at(0, 3), 7.0f);
  EXPECT_EQ(s->getPrimitiveCreationLine(copy.m_Node), 3);
  (*dup->m_Voxels)[5] = CSGTree_volume::t_Voxel(200);
  // Writing 200 into the copy must not reach the source grid, which a shared buffer would let
  // through even if the addresses above differed.
  EXPECT_EQ((*grid)[5].x, 5); // the source is untouched
}
