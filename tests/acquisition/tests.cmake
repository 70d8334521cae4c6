# The acquisition tests load the stand-in library by name and take frames from
# the simulated camera of the virtual instrument, hosted in the test process; a
# helper program is the second process that contends for the acquisition guard.
target_link_libraries(test_acquisition PRIVATE vexa_sim vexa_acq_standin)
add_dependencies(test_acquisition ${VEXA_ACQ_STANDINS})

add_executable(acq_second_process ${CMAKE_CURRENT_SOURCE_DIR}/acquisition/second_process/second_process.cpp)
target_link_libraries(acq_second_process PRIVATE vexacore)
add_dependencies(test_acquisition acq_second_process)
target_compile_definitions(test_acquisition PRIVATE ACQ_SECOND_PROCESS="$<TARGET_FILE:acq_second_process>")
