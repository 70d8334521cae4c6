# Gain control on a whole simulated instrument: the virtual instrument and its
# camera in the test process, the stand-in bus and acquisition libraries loaded
# by name from one directory.
target_link_libraries(test_agc PRIVATE vexa_sim vexa_acq_standin)
add_dependencies(test_agc vexa_instrument_modules)
