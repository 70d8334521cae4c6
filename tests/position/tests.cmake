# The position tests load the driver-module stand-ins by name from their own
# directory, and talk to the simulated serial gauges and motion controller.
target_link_libraries(test_position PRIVATE vexa_sim)
add_dependencies(test_position DmiCounters USDED2)
target_compile_definitions(test_position PRIVATE VEXA_DMI_STANDIN_DIR="${VEXA_DMI_STANDIN_DIR}")
# The CAN position node (type 4) through the stand-in bus library.
target_link_libraries(test_position PRIVATE vexa_canopen_standin)
add_dependencies(test_position ${VEXA_CANOPEN_STANDINS})
# The serial gauges and the Z encoder through the simulator program as well.
include(${PROJECT_SOURCE_DIR}/sim/serial_sim/serial_sim.cmake)
vexa_serial_sim_tests(test_position "Position/Gauges.*:ZEncoder.*")
