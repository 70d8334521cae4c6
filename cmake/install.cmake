# Installation: find_package(vexacore) and link vexacore::vexacore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vexacore gridconv EXPORT vexacoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Public headers keep their folder so that includes read the same inside and out.
foreach(dir core datafiles config devices can motion acquisition position)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexacore/${dir}
      FILES_MATCHING PATTERN "*.h"
      # C++ internals of the library, not part of its C interface.
      PATTERN "element_block.h" EXCLUDE PATTERN "text_io.h" EXCLUDE PATTERN "number_text.h" EXCLUDE
      PATTERN "work_pair.h" EXCLUDE PATTERN "serial_handle.h" EXCLUDE
      PATTERN "bounded_text.h" EXCLUDE PATTERN "growing_array.h" EXCLUDE)
  endif()
endforeach()

install(EXPORT vexacoreTargets NAMESPACE vexacore::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexacore)
configure_package_config_file(cmake/vexacoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexacoreConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexacore)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexacoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexacoreConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vexacoreConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexacore)
