# Installs the built library into a prefix, then builds the plain C host
# against the installation as a host on Linux would, through pkg-config
# and through the CMake package, and runs it. Nothing of the library is
# built again: `cmake --install` copies what the build made (and, with the
# prefix kept between runs, only what changed).
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DHOST_SOURCE=... -DMORVIK=...
#         -DCC=... -DHOST_FLAGS=... -DLIBDIR=... -DINCLUDEDIR=...
#         -DVERSION=... -DSOVERSION=... -P install_test.cmake
#
# HOST_FLAGS (separated by blanks) are the sanitizer flags of the build,
# which a host of a sanitized library must be built with too.

cmake_policy(VERSION 3.25)
separate_arguments(HOST_FLAGS UNIX_COMMAND "${HOST_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

function(expect_link path target)
  file(READ_SYMLINK "${PREFIX}/${path}" points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${path} points to \"${points_to}\", not \"${target}\"")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

# The library with its version links, the headers, the two descriptions.
expect_file(${LIBDIR}/libkavero.so.${VERSION})
expect_link(${LIBDIR}/libkavero.so.${SOVERSION} libkavero.so.${VERSION})
expect_link(${LIBDIR}/libkavero.so libkavero.so.${SOVERSION})
foreach(header kavero.h kavero_plugin.h zel_object.h)
  expect_file(${INCLUDEDIR}/kavero/${header})
endforeach()
expect_file(${LIBDIR}/pkgconfig/kavero.pc)
foreach(file kaveroConfig.cmake kaveroConfigVersion.cmake kaveroTargets.cmake)
  expect_file(${LIBDIR}/cmake/kavero/${file})
endforeach()

# Through pkg-config: the one line a host's build needs.
set(hosts ${PREFIX}/hosts)
file(REMOVE_RECURSE ${hosts})
file(MAKE_DIRECTORY ${hosts})
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig
    pkg-config --cflags --libs kavero)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(include_folder "")
foreach(flag ${flags})
  if(flag MATCHES "^-I(.*)")
    get_filename_component(include_folder "${CMAKE_MATCH_1}" REALPATH)
  endif()
endforeach()
get_filename_component(installed "${PREFIX}/${INCLUDEDIR}/kavero" REALPATH)
if(NOT include_folder STREQUAL installed)
  message(FATAL_ERROR "pkg-config gives \"${flags}\", not the installed include folder")
endif()
run(${CC} -std=c11 -Wall -Wextra -pedantic ${HOST_FLAGS} ${HOST_SOURCE} ${flags}
    -Wl,-rpath,${PREFIX}/${LIBDIR} -o ${hosts}/pkg-config-host)
run(${hosts}/pkg-config-host ${MORVIK} ${PREFIX}/${LIBDIR})

# Through the CMake package.
string(JOIN " " host_flags ${HOST_FLAGS})
file(WRITE ${hosts}/cmake/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(kavero REQUIRED)
add_executable(cmake-host \"${HOST_SOURCE}\")
target_link_libraries(cmake-host PRIVATE kavero::kavero)
")
run(${CMAKE_COMMAND} -S ${hosts}/cmake -B ${hosts}/cmake/build -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${host_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${host_flags}"
    -DCMAKE_BUILD_RPATH=${PREFIX}/${LIBDIR})
run(${CMAKE_COMMAND} --build ${hosts}/cmake/build)
run(${hosts}/cmake/build/cmake-host ${MORVIK} ${PREFIX}/${LIBDIR})
