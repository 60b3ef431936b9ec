-- Materials are offered in file-name order and the first one is the
-- default: the number in front keeps PLA first.
name_en = "PLA"
extruder_temp_degree_c = 210
bed_temp_degree_c = 60
enable_fan = true
fan_speed_percent = 100
