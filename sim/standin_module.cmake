# The stand-ins for the closed vendor libraries are shared modules loaded by name
# exactly like the real ones: lib<output>.so, and <output>.dll (no "lib" prefix)
# in the Windows build, in ${CMAKE_BINARY_DIR}/modules/<dir>. Each keeps every
# symbol but its entry points to itself, with its own copy of the platform layer,
# like any third-party module.
#
# A module may have several builds, each in its own directory under the same file
# name, that differ by compile definitions (an entry point left out, say); a test
# picks one with DP_MODULE_DIR=<dir>. The sources the definitions do not change
# go into an object library that every build shares, so they compile once.
#
#   vexa_standin_objects(objlib [UNLOADABLE] a.cpp ...)
#   vexa_standin_module(target output dir [UNLOADABLE] SOURCES a.cpp ...
#                       [OBJECTS objlib ...] [DEFINITIONS D ...])
# UNLOADABLE: no GNU-unique symbols, which would make the module impossible to
# unload (give it to the object libraries of such a module too).

function(vexa_standin_compile target unloadable)
  target_link_libraries(${target} PRIVATE vexacore)
  if(unloadable AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
endfunction()

function(vexa_standin_objects target)
  cmake_parse_arguments(ARG "UNLOADABLE" "" "" ${ARGN})
  add_library(${target} OBJECT ${ARG_UNPARSED_ARGUMENTS})
  vexa_standin_compile(${target} "${ARG_UNLOADABLE}")
endfunction()

function(vexa_standin_module target output dir)
  cmake_parse_arguments(ARG "UNLOADABLE" "" "SOURCES;OBJECTS;DEFINITIONS" ${ARGN})
  set(objects "")
  foreach(lib IN LISTS ARG_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_library(${target} SHARED ${ARG_SOURCES} ${objects})
  vexa_standin_compile(${target} "${ARG_UNLOADABLE}")
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    LINKER_LANGUAGE CXX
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
