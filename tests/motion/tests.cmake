# The motion tests drive the simulated serial controller of the instrument
# simulator.
target_link_libraries(test_motion PRIVATE vexa_sim)
