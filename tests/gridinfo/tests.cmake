# gridinfo is tested as a program, as gridconv is (its exit status, both output
# streams, the files it writes), and through its parts for the picture.
add_dependencies(test_gridinfo gridinfo gridconv)
target_link_libraries(test_gridinfo PRIVATE gridinfo_parts)
target_compile_definitions(test_gridinfo PRIVATE
  GRIDINFO_PATH="$<TARGET_FILE:gridinfo>" GRIDCONV_PATH="$<TARGET_FILE:gridconv>")
