# The loader tests load copies of one probe module by name: one with a version in a
# directory of its own, one without a version in another, one beside the test
# program, each answering with its own letter.
if(WIN32)
  enable_language(RC)
endif()
set(probe_root ${CMAKE_CURRENT_BINARY_DIR}/module_probes)
function(vexa_module_probe target answer dir version)
  add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/platform/module_probe/probe.c)
  target_compile_definitions(${target} PRIVATE PROBE_ANSWER=${answer})
  if(version)
    string(REPLACE "." "," rc_version ${version})
    target_compile_definitions(${target} PRIVATE PROBE_VERSION=${rc_version})
    if(WIN32)
      set(PROBE_RC_VERSION ${rc_version})
      configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/module_probe/probe.rc.in
                     ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
      target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME VexaLoaderProbe
    C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir} ARCHIVE_OUTPUT_DIRECTORY ${dir}/lib)
  if(WIN32)
    # The Windows file name carries no "lib" prefix, as the vendors' modules do not.
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_options(${target} PRIVATE -static-libgcc)
  endif()
  add_dependencies(test_platform ${target})
endfunction()
# Answers are letters: A, B and P (beside the program).
vexa_module_probe(module_probe_a 65 ${probe_root}/a 3.14.15.92)
vexa_module_probe(module_probe_b 66 ${probe_root}/b "")
vexa_module_probe(module_probe_p 80 ${CMAKE_CURRENT_BINARY_DIR} 1.2.3.4)
target_compile_definitions(test_platform PRIVATE VEXA_MODULE_PROBES="${probe_root}")

# The guard tests contend with a second process for the same guard.
add_executable(guard_holder ${CMAKE_CURRENT_SOURCE_DIR}/platform/guard_holder/guard_holder.cpp)
target_link_libraries(guard_holder PRIVATE vexacore)
add_dependencies(test_platform guard_holder)
target_compile_definitions(test_platform PRIVATE GUARD_HOLDER_PATH="$<TARGET_FILE:guard_holder>")
