-- Brivo custom settings
-- Generated on 15-12-2025 17:26:00

-- Brush_0
extruder_mix_count = 1
speed_multiplier = 1
speed_multiplier_0 = 1.5
-- Slicing
z_layer_height_mm = {
	value = 0.2,
	key_values = { {0.2, 0.2}, {10, 0.3}, },
	key_values_display_only = false,
}
