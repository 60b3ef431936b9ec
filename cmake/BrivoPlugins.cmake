# Helpers of the plug-ins: each plug-in is a static library of its code
# (which the tests link) and the shared library the program loads from
# <build>/brivo-plugins/.

# brivo_plugin_module(<target>): how a plug-in's shared library is linked.
# It exports its two entry points only: the loader then binds thousands of
# the library's own references at link time instead of looking each up by
# name when the program opens it (with the program's deep binding the
# library's own copies won anyway), and the smaller symbol tables are fewer
# pages to read.  Unused sections go, and the start-up and unlikely code is
# kept apart from the hot code (GNU ld does so by itself; LLVM's linker
# when told), so fewer of the library's pages are touched.
function(brivo_plugin_module target)
  set(map ${CMAKE_SOURCE_DIR}/cmake/PluginExports.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
  if(BRIVO_LLD AND BRIVO_LLD_PROGRAM)
    target_link_options(${target} PRIVATE "LINKER:-z,keep-text-section-prefix")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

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
  brivo_plugin_module(${name})
endfunction()
