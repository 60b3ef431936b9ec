-- Settings for examples/colour_mixing.lua: the three-input mixing printer,
-- its shield (where each new mixture is primed), and a painted mixing
-- field over the 20 mm cube of the example.
--
-- The field is a grid of RGBA bytes over a box of the scene (mm): channel i
-- is the share of filament i for the first two filaments, the third takes
-- the rest.  This one is 64 x 1 x 1 cells across x: the left 32 ask for
-- filament 0 only (255, 0, 0, 0), the right 32 for filament 1 only
-- (0, 255, 0, 0).  The cells are packed as in the files Brivo saves:
-- Base64 of a zlib stream of the bytes, x fastest.
printer = "ZMixingNozzle3"
z_layer_height_mm = 0.2
gen_shield = true
infill_percentage = 20
micro_mixing_field = {
	value = 0,
	field_sx = 64,
	field_sy = 1,
	field_sz = 1,
	field_box_mm_min_x = -10,
	field_box_mm_min_y = -10,
	field_box_mm_min_z = 0,
	field_box_mm_max_x = 10,
	field_box_mm_max_y = 10,
	field_box_mm_max_z = 20,
	field = "eNr7z8DA8H8A8YBaDsQAQoA/wQ==",
}
