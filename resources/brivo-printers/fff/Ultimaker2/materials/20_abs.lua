name_en = "ABS"
extruder_temp_degree_c = 240
bed_temp_degree_c = 90
enable_fan = false
