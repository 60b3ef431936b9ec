-- A printer with one nozzle fed by three filaments that it mixes: the
-- painted mixing field ("micro_mixing_field") chooses their shares point by
-- point.  Settings scripts assign globals named as setting keys; a family
-- base name (nozzle_diameter_mm) sets every extruder at once.

-- Build volume, mm; the part is centred on the bed.
bed_size_x_mm = 200
bed_size_y_mm = 200
bed_size_z_mm = 180
bed_circular = false

-- One extruder whose nozzle mixes three inputs: 0.4 mm nozzle, 1.75 mm
-- filament, direct drive.
extruder_count = 1
extruder_mix_count = 3
nozzle_diameter_mm = 0.4
filament_diameter_mm = 1.75
filament_priming_mm = 1.0
priming_mm_per_sec = 30
retract_mm_per_sec = 35

-- Machine limits and sensible defaults.
travel_speed_mm_per_sec = 150
z_lift_speed_mm_per_sec = 10
first_layer_print_speed_mm_per_sec = 20
bed_temp_degree_c = 60
enable_fan = true
fan_speed_percent = 100

-- Mixing prints every layer as micro-layers of one fixed thickness, and
-- primes each new mixture on the shield around the part.
use_different_thickness_first_layer = false
enable_min_layer_time = false
gen_shield = true
