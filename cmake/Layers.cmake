# The libraries and their links from the one table of layers, src/layers.txt: a library for each
# folder part (every .cpp in it), linked to the libraries of the parts on its line and nothing
# else; pyx_link_layers gives a program the links of its main's line. The layer check runs in
# every build, so that an include the table leaves out fails it.

set(pyx_layer_table ${CMAKE_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pyx_layer_table})

# A folder part's library: pyx_ and the folder, "/" as "_" (platform/pc is pyx_platform_pc).
function(pyx_layer_library part out)
  string(REPLACE "/" "_" name "pyx_${part}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

file(STRINGS ${pyx_layer_table} pyx_layer_rows)
foreach(row IN LISTS pyx_layer_rows)
  string(REGEX REPLACE "#.*" "" row "${row}")
  if(NOT row MATCHES "^[ \t]*([^: \t]+)[ \t]*:(.*)$")
    continue()
  endif()
  set(part ${CMAKE_MATCH_1})
  separate_arguments(below UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(libraries)
  foreach(lower IN LISTS below)
    pyx_layer_library(${lower} library)
    list(APPEND libraries ${library})
  endforeach()
  set(pyx_layer_links_${part} ${libraries})
  if(part MATCHES "^\\.\\./")
    continue()  # a program's main: its executable takes the links (pyx_link_layers)
  endif()
  pyx_layer_library(${part} name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${part}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${libraries})
endforeach()

# The program built from main (a path from the top of the tree, apps/pyx_main.cpp) links the
# libraries of its line, and is built only once the layer check has passed.
function(pyx_link_layers target main)
  if(NOT DEFINED pyx_layer_links_../${main})
    message(FATAL_ERROR "${main} has no line in src/layers.txt; add ../${main} there")
  endif()
  target_link_libraries(${target} PRIVATE ${pyx_layer_links_../${main}})
  add_dependencies(${target} pyx_layer_check)
endfunction()

file(GLOB_RECURSE pyx_layer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h
     ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/apps/*.h ${CMAKE_SOURCE_DIR}/apps/*.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh ${CMAKE_SOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh ${pyx_layer_table} ${pyx_layer_sources}
  COMMENT "Layer check: every include against src/layers.txt"
  VERBATIM)
add_custom_target(pyx_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
