# Cross-compiling for 64-bit Windows with MinGW-w64 (POSIX threads, for
# std::thread). Libraries cross-built by scripts/build-windows-deps.sh live
# under DIRTALLY_DEPS_PREFIX and are found there only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

if(NOT DIRTALLY_DEPS_PREFIX)
  set(DIRTALLY_DEPS_PREFIX "${CMAKE_BINARY_DIR}/deps/prefix")
endif()
set(DIRTALLY_DEPS_PREFIX "${DIRTALLY_DEPS_PREFIX}" CACHE PATH "Cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIRTALLY_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${DIRTALLY_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks at the cross-built libraries only, never at the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${DIRTALLY_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
