# cmake --install: the module, the host, world, game-side, file, explanation and capture-file libraries with their headers, the
# radius-check tool, and a CMake package, so that
#   find_package(XActorRadiusCheck CONFIG REQUIRED)
#   target_link_libraries(my_host PRIVATE xarc::host xarc::world)
# gives a game team the same targets as add_subdirectory does. Headers go to one folder,
# include/XActorRadiusCheck, in the layout the sources include them by.
include(CMakePackageConfigHelpers)

set(XARC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/XActorRadiusCheck)
set(XARC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/XActorRadiusCheck)

install(TARGETS XActorRadiusCheck xjob_host xarc_world xarc_gameside xarc_files xarc_explain xarc_capture
        EXPORT XActorRadiusCheckTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET radius-check)
  install(TARGETS radius-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The module's headers keep their folders; the libraries' headers sit beside them. The JSON
# document header is the world reader's own and needs the JSON library, and the byte cursor is the
# capture file's own: they stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Src/ DESTINATION ${XARC_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
foreach(_folder host gameside world files explain capture)
  file(GLOB _headers ${PROJECT_SOURCE_DIR}/${_folder}/*.h)
  list(FILTER _headers EXCLUDE REGEX "/(JsonDocument|ByteCursor)\\.h$")
  install(FILES ${_headers} DESTINATION ${XARC_INSTALL_INCLUDEDIR})
endforeach()

install(EXPORT XActorRadiusCheckTargets NAMESPACE xarc:: DESTINATION ${XARC_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/XActorRadiusCheckConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/XActorRadiusCheckConfig.cmake
                              INSTALL_DESTINATION ${XARC_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/XActorRadiusCheckConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XActorRadiusCheckConfig.cmake
              ${PROJECT_BINARY_DIR}/XActorRadiusCheckConfigVersion.cmake
        DESTINATION ${XARC_INSTALL_CMAKEDIR})
