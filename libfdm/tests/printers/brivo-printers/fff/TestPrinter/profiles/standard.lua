name_en = "Standard"
name_fr = "Standard FR"
z_layer_height_mm = 0.25
num_shells = 2
num_shells_3 = 4
add_setting("test_custom_value", "Custom value", 0, 10, "A value declared by the profile", 4)
add_checkbox_setting("test_custom_flag", "Custom flag", "A flag declared by the profile", true)
