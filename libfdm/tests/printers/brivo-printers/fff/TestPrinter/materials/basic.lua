name_en = "Basic"
extruder_temp_degree_c = 200
extruder_temp_degree_c_1 = 215
z_layer_height_mm = 0.3
