name_en = "PETG"
extruder_temp_degree_c = 235
bed_temp_degree_c = 80
enable_fan = true
fan_speed_percent = 50
