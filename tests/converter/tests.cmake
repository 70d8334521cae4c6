# The converter is tested as a program: its exit status and both output streams.
add_dependencies(test_converter gridconv)
target_compile_definitions(test_converter PRIVATE GRIDCONV_PATH="$<TARGET_FILE:gridconv>")
