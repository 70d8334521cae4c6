# Builds one stand-in module of a motion library that drives the virtual
# instrument's stage (sim/stage/stage_standin.h), loaded by name exactly like
# the real library: lib<output>.so, and <output>.dll (no "lib" prefix) in the
# Windows build, in ${CMAKE_BINARY_DIR}/modules/<dir>. It keeps every symbol but
# its entry points to itself, with its own copy of the platform layer, like any
# third-party module.
#   vexa_stage_standin(target output dir SOURCES a.cpp ... [DEFINITIONS D ...])
function(vexa_stage_standin target output dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vexacore)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # No GNU-unique symbols: they would make the module impossible to unload.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules/${dir}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules/${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${dir})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    # The runtime goes inside: the DLL loads under Wine without a search path.
    target_link_options(${target} PRIVATE -static)
  else()
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endfunction()
