# libbfd, libopcodes, libiberty and zlib of GNU binutils, configured for SPARC
# only, built static and position-independent inside the build tree, once.
#
# One recipe for every build of the plug-in: the compiler, the host triple and
# extra compiler flags (sanitizers) come from the including project, so the
# native, cross and instrumented builds differ only in those settings.

include(ExternalProject)

set(MORVU_BINUTILS_TARBALL "/usr/src/binutils/binutils-2.40.tar.xz"
    CACHE FILEPATH "binutils 2.40 source tarball (Debian package binutils-source)")
set(MORVU_BINUTILS_SHA256 "797fbf86910eec8dec1e2815ab3e92b98b9cd8c9ab1a57b216cc97dd90b4df9f")
set(MORVU_BINUTILS_HOST "" CACHE STRING
    "Host triple for the binutils configure (empty: build for the build machine)")
set(MORVU_BINUTILS_EXTRA_CFLAGS "" CACHE STRING
    "Extra C flags for the binutils build (sanitizer instrumentation)")

if(NOT EXISTS "${MORVU_BINUTILS_TARBALL}")
  message(FATAL_ERROR "${MORVU_BINUTILS_TARBALL} is missing: run scripts/install-deps.sh "
                      "(it installs Debian's binutils-source)")
endif()
file(SHA256 "${MORVU_BINUTILS_TARBALL}" _morvu_binutils_actual_sha256)
if(NOT _morvu_binutils_actual_sha256 STREQUAL MORVU_BINUTILS_SHA256)
  message(FATAL_ERROR "${MORVU_BINUTILS_TARBALL} has sha256 ${_morvu_binutils_actual_sha256}, "
                      "expected ${MORVU_BINUTILS_SHA256}")
endif()

set(_bu_prefix "${CMAKE_BINARY_DIR}/binutils")
set(_bu_src "${_bu_prefix}/src")
set(_bu_build "${_bu_prefix}/build")

set(_bu_host_args "")
if(MORVU_BINUTILS_HOST)
  # configure cannot guess the build machine reliably when cross compiling.
  execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-triple.sh"
                  OUTPUT_VARIABLE _bu_build_triple OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE _bu_build_triple_error ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _bu_build_triple_result)
  if(NOT _bu_build_triple_result EQUAL 0 OR _bu_build_triple STREQUAL "")
    message(FATAL_ERROR "scripts/build-triple.sh could not name the build machine for the "
                        "binutils cross build (${_bu_build_triple_result}): ${_bu_build_triple_error}")
  endif()
  list(APPEND _bu_host_args "--host=${MORVU_BINUTILS_HOST}" "--build=${_bu_build_triple}")
endif()

# --with-pic reaches only the libtool libraries, so -fPIC goes into CFLAGS too.
set(_bu_cflags "-O2 -g -fPIC ${MORVU_BINUTILS_EXTRA_CFLAGS}")
# Under a Makefile generator the sub-make joins the caller's jobserver and so
# follows its -jN. Ninja offers no jobserver: there the job count is this
# variable, all cores unless the caller says otherwise.
include(ProcessorCount)
ProcessorCount(_bu_cores)
if(_bu_cores EQUAL 0)
  set(_bu_cores 4)
endif()
set(MORVU_BINUTILS_JOBS "${_bu_cores}" CACHE STRING
    "Parallel jobs of the binutils sub-build under Ninja (Makefile generators use the caller's)")
if(NOT MORVU_BINUTILS_JOBS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "MORVU_BINUTILS_JOBS is '${MORVU_BINUTILS_JOBS}': give a positive number")
endif()
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(_bu_make "$(MAKE)")
else()
  set(_bu_make make -j${MORVU_BINUTILS_JOBS})
endif()

set(_bu_archives
    "${_bu_build}/opcodes/.libs/libopcodes.a"
    "${_bu_build}/bfd/.libs/libbfd.a"
    "${_bu_build}/libiberty/libiberty.a"
    "${_bu_build}/zlib/libz.a")

ExternalProject_Add(morvu_binutils_build
  PREFIX "${_bu_prefix}"
  SOURCE_DIR "${_bu_src}"
  BINARY_DIR "${_bu_build}"
  # CMake's own extractor rejects this tarball's hard links; GNU tar does not.
  DOWNLOAD_COMMAND tar -xJf "${MORVU_BINUTILS_TARBALL}" -C "${_bu_src}" --strip-components=1
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env "CC=${CMAKE_C_COMPILER}" "CFLAGS=${_bu_cflags}"
    "${_bu_src}/configure" --target=sparcv9-sun-solaris2 ${_bu_host_args}
    --disable-nls --disable-werror --with-pic --disable-shared --enable-static
    --without-zstd --disable-plugins --without-system-zlib --without-debuginfod
    --disable-gdb --disable-gdbserver --disable-sim --disable-readline --disable-libdecnumber
    --disable-gold --disable-ld --disable-gas --disable-gprof --disable-gprofng --disable-libctf
  # The tarball lacks the generated info manuals; MAKEINFO=true skips them.
  BUILD_COMMAND ${_bu_make} MAKEINFO=true all-opcodes
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_bu_archives}
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_OUTPUT_ON_FAILURE TRUE)

# Imported include directories must exist when the build system is generated.
file(MAKE_DIRECTORY "${_bu_src}/include" "${_bu_build}/bfd")

add_library(morvu_binutils INTERFACE)
add_dependencies(morvu_binutils morvu_binutils_build)
target_include_directories(morvu_binutils SYSTEM INTERFACE "${_bu_build}/bfd" "${_bu_src}/include")
target_link_libraries(morvu_binutils INTERFACE ${_bu_archives})
