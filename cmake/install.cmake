# Installation: find_package(vexacore) and link vexacore::vexacore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ${VEXA_INSTALLED_LIBRARY} gridconv gridinfo EXPORT vexacoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The public headers (*.h; *.hpp are C++ internals) keep their folder, so that
# includes read the same inside the tree and out.
foreach(dir IN LISTS VEXA_LIBRARY_DIRS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexacore/${dir}
      FILES_MATCHING PATTERN "*.h")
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
