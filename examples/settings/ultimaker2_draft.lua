-- Filament settings for examples/filament_settings.lua, in the form of the
-- settings files Brivo saves: one global per setting key (a key without
-- its brush number sets every brush).  Keys left out keep the printer's
-- defaults; "printer" names the printer the values are meant for.
printer = "Ultimaker2"
z_layer_height_mm = 0.3
print_speed_mm_per_sec = 60
num_shells = 2
infill_percentage = 10
