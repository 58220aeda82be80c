# CPack pre-build script of the Debian package: runs once the files are staged, before the
# package is made, and sets its Depends field to what the staged shared libraries need, as
# dpkg-shlibdeps reads it off them (for instance "libc6 (>= 2.14)"). Without dpkg-shlibdeps
# the field set at configure time stays.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(KERVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT KERVEL_DPKG_SHLIBDEPS)
  message(STATUS "dpkg-shlibdeps not found: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  return()
endif()

file(GLOB_RECURSE kervel_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.so.*")
set(kervel_objects "")
foreach(f IN LISTS kervel_staged)
  if(NOT IS_SYMLINK "${f}")
    list(APPEND kervel_objects "-e${f}")
  endif()
endforeach()
if(NOT kervel_objects)
  message(FATAL_ERROR "no shared library staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps insists on a debian/control in its working directory; an empty one will do.
set(kervel_work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${kervel_work}/debian")
file(TOUCH "${kervel_work}/debian/control")
execute_process(COMMAND ${KERVEL_DPKG_SHLIBDEPS} -O ${kervel_objects}
                WORKING_DIRECTORY "${kervel_work}" RESULT_VARIABLE kervel_rc
                OUTPUT_VARIABLE kervel_out ERROR_VARIABLE kervel_err)
if(NOT kervel_rc EQUAL 0 OR NOT kervel_out MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${kervel_rc}): ${kervel_err}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
