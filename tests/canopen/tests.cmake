# The stand-in bus library is tested through its real module, loaded by name,
# against the virtual instrument hosted in the test process.
target_link_libraries(test_canopen PRIVATE vexa_sim vexa_canopen_standin)
add_dependencies(test_canopen ${VEXA_CANOPEN_STANDINS})
# vexasim, the simulator as a program.
add_dependencies(test_canopen vexasim)
target_compile_definitions(test_canopen PRIVATE VEXASIM_PATH="$<TARGET_FILE:vexasim>")
