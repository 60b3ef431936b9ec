# Helpers of the toolpath previewer plug-ins (plugins/brivo-previewers/):
# each plug-in is a static library of its code (which the tests link) and
# the shared library the program loads from <build>/brivo-plugins/.

# brivo_previewer_plugin(<name> <library of its code>): the shared library
# the program loads, the plug-in's library linked whole (its entry points
# are among the library's sources, which tests link without them).
function(brivo_previewer_plugin name lib)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.cpp "// The plug-in is ${lib}, linked whole.\n")
  add_library(${name} MODULE ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/brivo-plugins
    UNITY_BUILD OFF)
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()
