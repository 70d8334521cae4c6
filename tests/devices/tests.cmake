# The device tests talk to the simulated serial devices of the instrument
# simulator.
target_link_libraries(test_devices PRIVATE vexa_sim)
