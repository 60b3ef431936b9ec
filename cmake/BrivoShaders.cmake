# brivo_add_shaders(<target> <glsl files...>)
#
# Turns each GLSL source file into its generated shader class
# AutoBindShader::<name>_precompiled, <name> being the file's base name, in
# the header "AutoBindShader/<name>.h" under the build tree's generated/
# folder (on the include path of every Brivo library).  The headers are
# regenerated when the GLSL file or the generator changes, and are built
# before <target> and everything that links it.  Client code includes the
# header and declares an AutoBindShader::Shader<...> (vertex/fragment/
# geometry), Compute<...> or MeshShader<...> of the class; the markup of
# the GLSL files is described in tools/shadergen/shadergen.cpp.
function(brivo_add_shaders target)
  if(NOT TARGET brivo_shadergen)
    add_executable(brivo_shadergen ${CMAKE_SOURCE_DIR}/tools/shadergen/shadergen.cpp)
    target_compile_options(brivo_shadergen PRIVATE ${BRIVO_WARNINGS})
  endif()
  set(outdir ${CMAKE_BINARY_DIR}/generated/AutoBindShader)
  file(MAKE_DIRECTORY ${outdir})
  foreach(glsl IN LISTS ARGN)
    get_filename_component(abs ${glsl} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(name ${glsl} NAME_WE)
    set(out ${outdir}/${name}.h)
    # The generator names the GLSL file in the header (and in its messages)
    # relative to the sources, so the header is the same in every clone.
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    # The depfile names the files the source includes (//@include).
    add_custom_command(
      OUTPUT ${out}
      COMMAND brivo_shadergen ${rel} ${out} ${name} ${out}.d
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      DEPENDS brivo_shadergen ${abs}
      DEPFILE ${out}.d
      COMMENT "Generating shader class ${name}_precompiled"
      VERBATIM)
    # One utility target per shader (names are unique in the tree), so that
    # the function may be called several times for one target.
    add_custom_target(brivo_shader_${name} DEPENDS ${out})
    add_dependencies(${target} brivo_shader_${name})
    # A test's sources are compiled in its object library.
    if(TARGET ${target}_objs)
      add_dependencies(${target}_objs brivo_shader_${name})
    endif()
  endforeach()
endfunction()
