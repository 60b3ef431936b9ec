name_en = "PLA"
extruder_temp_degree_c = 210
bed_temp_degree_c = 60
enable_fan = true
fan_speed_percent = 100
