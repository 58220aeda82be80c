# The Debian package, built from the install rules by CPack: `cpack -G DEB` in the build
# directory writes kervel_<version>_<arch>.deb, one package holding the shared library, the
# header, the CMake package and the pkg-config file under /usr.
set(CPACK_PACKAGE_NAME kervel)
set(CPACK_PACKAGE_VENDOR "The Kervel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Whittaker-Henderson graduation of vectors and tables, and dense linear systems")
# The long description of the package; its lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Kervel smooths observed values by the Whittaker-Henderson method, for a
vector (KVSM1) and for a table (KVSM2), and solves dense systems of linear
equations (SolvEq). It is a shared library with a plain C interface, for
programs in C and C++ and for hosts that load it through a foreign-function
interface.
.
This package holds the shared library, its header kervel.h, the CMake package
(find_package(Kervel) gives the target Kervel::Kervel) and the pkg-config
file kervel.pc.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(KERVEL_PACKAGE_MAINTAINER "The Kervel developers" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")
set(CPACK_PACKAGE_CONTACT ${KERVEL_PACKAGE_MAINTAINER})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
# The install rules run with DESTDIR set and the prefix the package installs under, so that the
# pkg-config file names /usr and not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KERVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies: those of the library's own, read off the staged library by
# dpkg-shlibdeps (package dpkg-dev) in a pre-build script; the C library alone without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KervelDebDepends.cmake)
# A shlibs file for packages built against this one, and the ldconfig trigger of a library in
# a system directory. No maintainer scripts: `dpkg -r` removes the package entirely.
set(KERVEL_DEB_CONTROL ${PROJECT_BINARY_DIR}/debian-control)
file(WRITE ${KERVEL_DEB_CONTROL}/shlibs
     "libKervel ${PROJECT_VERSION_MAJOR} kervel (>= ${PROJECT_VERSION})\n")
file(WRITE ${KERVEL_DEB_CONTROL}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KERVEL_DEB_CONTROL}/shlibs ${KERVEL_DEB_CONTROL}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# `cpack --config CPackSourceConfig.cmake`: the sources as kervel-<version>-Source.tar.gz.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git(/|$)" "/build[^/]*/")
include(CPack)
