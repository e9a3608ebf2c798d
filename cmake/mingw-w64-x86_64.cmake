# Cross build for 64-bit Windows with Debian's mingw-w64, posix threads variant (std::thread).
# The compilers are named directly, so that the machine's alternatives stay as they are. The
# libraries the program links come from VOLUMARIZER_MINGW_PREFIX (built from Debian's source
# packages by scripts/mingw-libraries.sh) and the compiler's own folder, never from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{VOLUMARIZER_MINGW_PREFIX})
  set(VOLUMARIZER_MINGW_PREFIX "$ENV{VOLUMARIZER_MINGW_PREFIX}")
else()
  set(VOLUMARIZER_MINGW_PREFIX "$ENV{HOME}/.cache/volumarizer-mingw/x86_64-w64-mingw32")
endif()
set(CMAKE_FIND_ROOT_PATH "${VOLUMARIZER_MINGW_PREFIX}" /usr/x86_64-w64-mingw32)
list(APPEND CMAKE_PREFIX_PATH "${VOLUMARIZER_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the cross prefix alone.
set(ENV{PKG_CONFIG_LIBDIR} "${VOLUMARIZER_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
