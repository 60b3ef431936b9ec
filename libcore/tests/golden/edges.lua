-- Brivo edge cases
-- Generated on 15-12-2025 17:26:00

-- Brim
add_brim = true
-- Extruder_0
flow_extruder_0 = 3
-- Extruder_1
flow_extruder = 4
flow_extruder_1 = 3
-- Extruder_2
flow_extruder_2 = 3
-- Infill
infill_density_field = 0
infill_quality = "high"
-- Material
material_name = "a \"b\"\\c\r\nd\0001\0x"
-- Misc
abc2def_3 = 5
speed_99999999999 = 8
-- Mixing
mixing_ratios = {
	value = {0.25,0.75,0,0},
	key_ratios = { {2, {0, 1, 0, 0, 0, }}, },
	key_values_display_only = false,
}
-- Shells
num_shells = 2
-- Slicing
z_layer_height_mm = 0.2
-- Speed
print_speed_mm_per_sec = 50
-- Supports
overhang_points_num = 1
overhang_points = "eJxjYMANAAAcAAE="
overhang_points_slices_num = 0
overhang_points_slices = "eJwDAAAAAAE="
overhang_points_world_corner_mm_x = 0
overhang_points_world_corner_mm_y = 0
overhang_points_xy_mm_per_int = 0
overhang_points_edited = false
