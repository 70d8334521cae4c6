# The motion tests drive the simulated serial controller of the instrument
# simulator.
target_link_libraries(test_motion PRIVATE vexa_sim)
# Axes closed through a CAN amplifier: the library's CAN layer bound to the
# stand-in bus library, against the virtual instrument.
target_link_libraries(test_motion PRIVATE vexa_canopen_standin)
add_dependencies(test_motion ${VEXA_CANOPEN_STANDINS})
# The serial controller's tests also run through the simulator program (and,
# in the Windows build, only under it: see sim/serial_sim/serial_sim.cmake).
include(${PROJECT_SOURCE_DIR}/sim/serial_sim/serial_sim.cmake)
vexa_serial_sim_tests(test_motion "SerialLink.*:MotionOps.*:Motion/*:MotionThreads.*:ClosedLoop.*")
# The wrapper-library and PMAC families bind the stand-in libraries by name and
# drive the virtual instrument's stage through them.
target_link_libraries(test_motion PRIVATE vexa_mwi_standin vexa_pmac_standin)
add_dependencies(test_motion ${VEXA_MWI_STANDINS} ${VEXA_PMAC_STANDINS})
