# The end-to-end tests bind the stand-in bus library by name, through the
# library's own binding, and talk to the virtual instrument hosted in the test
# process.
target_link_libraries(test_can PRIVATE vexa_sim vexa_canopen_standin)
add_dependencies(test_can ${VEXA_CANOPEN_STANDINS})
