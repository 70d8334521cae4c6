# The device tests talk to the simulated serial devices of the instrument
# simulator: in the test's own process, or through the simulator program.
target_link_libraries(test_devices PRIVATE vexa_sim)
include(${PROJECT_SOURCE_DIR}/sim/serial_sim/serial_sim.cmake)
vexa_serial_sim_tests(test_devices "BoardLink.*:SerialPort.*:WaveMonitor.*")
