# vexa_serial_sim_tests(TARGET FILTER): TARGET's serial tests (the GoogleTest
# FILTER) run against the simulator program, vexa_serial_sim, instead of devices
# in the test's own process.
#
# Windows build (tests under Wine): a Windows program cannot open a
# pseudo-terminal, so every test of TARGET runs under the native simulator
# program, which maps each device into the Wine prefix as a COM port. The native
# program is built for the build machine in a build of its own beside this one
# (<build>/host-tools), from the same sources; or, when VEXA_HOST_TOOLS_DIR names
# a native build tree of these sources, in that tree (the test command passes its
# native build: one build less).
#
# Native build: one more test runs FILTER through the program, so the control
# channel and the program are tested where they are built.
function(vexa_serial_sim_tests target filter)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    if(NOT TARGET vexa_host_tools AND VEXA_HOST_TOOLS_DIR)
      add_custom_target(vexa_host_tools
        COMMAND ${CMAKE_COMMAND} --build ${VEXA_HOST_TOOLS_DIR} --target vexa_serial_sim
        COMMENT "Making the simulator program in ${VEXA_HOST_TOOLS_DIR}")
      set(VEXA_HOST_SERIAL_SIM ${VEXA_HOST_TOOLS_DIR}/sim/serial_sim/vexa_serial_sim
          CACHE INTERNAL "the simulator program built for the build machine")
    elseif(NOT TARGET vexa_host_tools)
      include(ExternalProject)
      find_program(VEXA_HOST_CC NAMES cc gcc REQUIRED)
      find_program(VEXA_HOST_CXX NAMES c++ g++ REQUIRED)
      set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
      ExternalProject_Add(vexa_host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${host_dir}
        CMAKE_ARGS
          -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_C_COMPILER=${VEXA_HOST_CC}
          -DCMAKE_CXX_COMPILER=${VEXA_HOST_CXX}
          -DVEXA_BUILD_TESTS=OFF
          -DVEXA_WERROR=${VEXA_WERROR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target vexa_serial_sim
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${host_dir}/sim/serial_sim/vexa_serial_sim)
      set(VEXA_HOST_SERIAL_SIM ${host_dir}/sim/serial_sim/vexa_serial_sim
          CACHE INTERNAL "the simulator program built for the build machine")
    endif()
    add_dependencies(${target} vexa_host_tools)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      ${VEXA_HOST_SERIAL_SIM} run --wine -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  elseif(NOT WIN32)
    add_dependencies(${target} vexa_serial_sim)
    add_test(NAME ${target}.through_vexa_serial_sim
      COMMAND vexa_serial_sim run -- $<TARGET_FILE:${target}> --gtest_filter=${filter})
    get_filename_component(module ${CMAKE_CURRENT_LIST_DIR} NAME)
    set_tests_properties(${target}.through_vexa_serial_sim PROPERTIES LABELS ${module})
  endif()
endfunction()
