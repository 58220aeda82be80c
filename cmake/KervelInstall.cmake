# Installation of the library as C and C++ builds expect to find it, under the chosen prefix
# (GNUInstallDirs):
#   lib/libKervel.so.1.0.0, its SONAME link libKervel.so.1 and the link libKervel.so
#   (bin/ and lib/ on Windows: the DLL and its import library);
#   include/kervel.h;
#   lib/cmake/Kervel/: KervelConfig.cmake, KervelConfigVersion.cmake, KervelTargets*.cmake,
#     so that find_package(Kervel) gives the imported target Kervel::Kervel;
#   lib/pkgconfig/kervel.pc;
#   share/doc/kervel/copyright, the licence.
# Two install components: Runtime (the shared library and the licence) and Development (the
# rest). The Debian package rules follow in KervelPackage.cmake.

# Off in a build that takes Kervel in as a subproject and installs nothing of it.
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(KERVEL_INSTALL_DEFAULT ON)
else()
  set(KERVEL_INSTALL_DEFAULT OFF)
endif()
option(KERVEL_INSTALL "Generate the install and package rules" ${KERVEL_INSTALL_DEFAULT})

# The same name in a build that takes Kervel in with add_subdirectory or FetchContent.
add_library(Kervel::Kervel ALIAS Kervel)
if(NOT KERVEL_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KERVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kervel)

install(TARGETS Kervel EXPORT KervelTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kervel.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kervel COMPONENT Runtime)

# The CMake package. Its paths are relative to the files themselves, so the installed tree may
# be moved.
install(EXPORT KervelTargets NAMESPACE Kervel:: DESTINATION ${KERVEL_CMAKE_DIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KervelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KervelConfig.cmake
                              INSTALL_DESTINATION ${KERVEL_CMAKE_DIR})
# Versions with the same major number keep the interface: find_package(Kervel 1.0) accepts 1.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KervelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KervelConfig.cmake
              ${PROJECT_BINARY_DIR}/KervelConfigVersion.cmake
        DESTINATION ${KERVEL_CMAKE_DIR} COMPONENT Development)

# The pkg-config file. Its prefix is the one the tree is installed under, which is known only
# when installing (cmake --install --prefix, or the package's /usr): the file is configured in
# two steps, everything but the prefix now and the prefix by the install script.
set(KERVEL_PC_PREFIX "@KERVEL_PC_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KERVEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KERVEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kervel.pc.in ${PROJECT_BINARY_DIR}/kervel.pc.in @ONLY)
install(CODE "set(KERVEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/kervel.pc.in\" \"${PROJECT_BINARY_DIR}/kervel.pc\" @ONLY)"
        COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/kervel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

include(${CMAKE_CURRENT_LIST_DIR}/KervelPackage.cmake)
