-- The everyday profile.  Profiles are offered in file-name order and the
-- first one is the default: the number in front keeps this one first.
name_en = "Normal (0.2 mm)"
name_fr = "Normal (0,2 mm)"
name_de = "Normal (0,2 mm)"
z_layer_height_mm = 0.2
print_speed_mm_per_sec = 50
perimeter_print_speed_mm_per_sec = 30
cover_print_speed_mm_per_sec = 30
num_shells = 2
cover_thickness_mm = 0.8
infill_percentage = 20
