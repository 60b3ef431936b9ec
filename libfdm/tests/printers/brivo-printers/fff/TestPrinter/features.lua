-- The test printer: fixed, recognisable values.
bed_size_x_mm = 200
bed_size_y_mm = 180
bed_size_z_mm = 150
extruder_count = 2
nozzle_diameter_mm = 0.4
filament_diameter_mm = 1.75
filament_priming_mm = 1.5
priming_mm_per_sec = 30
retract_mm_per_sec = 35
bed_temp_degree_c = 55
