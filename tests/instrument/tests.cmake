# The system calibration tests read the example files the simulator ships.
target_compile_definitions(test_instrument PRIVATE SIM_INSTRUMENTS_DIR="${PROJECT_SOURCE_DIR}/sim/instruments")
