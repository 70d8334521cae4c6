# The converter is tested as a program: its exit status and both output streams.
add_dependencies(test_converter gridconv)
target_compile_definitions(test_converter PRIVATE GRIDCONV_PATH="$<TARGET_FILE:gridconv>")
# The same converter with test hooks that stop or disturb a run at a chosen point
# (tests/converter/hooks/), for the kill, full-disk and race tests.
add_executable(gridconv_hooked ${PROJECT_SOURCE_DIR}/converter/gridconv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hooks/gridconv_test_hooks.cpp)
target_link_libraries(gridconv_hooked PRIVATE vexacore)
add_dependencies(test_converter gridconv_hooked)
target_compile_definitions(test_converter PRIVATE GRIDCONV_HOOKED_PATH="$<TARGET_FILE:gridconv_hooked>")
