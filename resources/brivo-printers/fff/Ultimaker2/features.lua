-- Ultimaker 2: what the machine is.  Settings scripts assign globals named
-- as setting keys; a family base name (nozzle_diameter_mm) sets every
-- extruder or brush at once.

-- Build volume, mm; the part is centred on the bed.
bed_size_x_mm = 223
bed_size_y_mm = 223
bed_size_z_mm = 205
bed_circular = false

-- One extruder: 0.4 mm nozzle, 2.85 mm filament, Bowden retraction.
extruder_count = 1
nozzle_diameter_mm = 0.4
filament_diameter_mm = 2.85
filament_priming_mm = 4.5
priming_mm_per_sec = 25
retract_mm_per_sec = 25

-- Lateral resolution: the X and Y axes move 1/80 mm per motor step (GT2
-- belts on 20-tooth pulleys, 16 microsteps).  Outlines are kept within one
-- step of the model and no closer: finer detail only adds moves.
xy_max_deviation_mm = 0.0125

-- Machine limits and sensible defaults.
travel_speed_mm_per_sec = 150
z_lift_speed_mm_per_sec = 10
first_layer_print_speed_mm_per_sec = 20
bed_temp_degree_c = 60
chamber_temp_degree_c = 0
enable_fan = true
fan_speed_percent = 100

-- A thicker first layer sticks better and forgives an uneven bed.
use_different_thickness_first_layer = true
z_layer_height_first_layer_mm = 0.3

-- Small parts: each layer lasts at least 10 s so that it has cooled before
-- the next one goes on; the layer is printed slower first, and the head
-- waits for whatever the slowest speed leaves.
enable_min_layer_time = true
min_layer_time_sec = 10
min_layer_time_method = "Function 'wait'"
min_layer_time_slow_down = true
