# The Windows build (cross-compiled with mingw-w64, cmake/mingw-w64-x86_64.cmake): the
# libraries are the static ones built from Debian's source packages
# (scripts/mingw-libraries.sh); the program links them, the C++ runtime and the threads
# library statically, so that volumarizer.exe needs no DLL beside it.
find_package(PkgConfig REQUIRED)
# pkg_check_modules with the static libraries' flags (what a static library needs of
# others, pkg-config's --static) in the imported target PkgConfig::NAME.
macro(vol_static_module name)
  pkg_check_modules(${name} ${ARGN})
  if(${name}_FOUND)
    set_target_properties(PkgConfig::${name} PROPERTIES
      INTERFACE_LINK_LIBRARIES "${${name}_STATIC_LDFLAGS}"
      INTERFACE_COMPILE_OPTIONS "${${name}_STATIC_CFLAGS_OTHER}")
  endif()
endmacro()
vol_static_module(SDL2 REQUIRED IMPORTED_TARGET sdl2)
vol_static_module(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
# The libraries of the other formats and of the tags (libsndfile with FLAC, Ogg Vorbis and
# Opus; libsoxr; TagLib), under the names the Linux build finds them by.
vol_static_module(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
vol_static_module(SOXR REQUIRED IMPORTED_TARGET soxr)
vol_static_module(TAGLIB REQUIRED IMPORTED_TARGET taglib)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

add_link_options(-static)
# FLAC and Opus are built with their buffer-overflow checks (_FORTIFY_SOURCE), which mingw
# takes from libssp: at the end of every link line.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lssp")
string(APPEND CMAKE_C_STANDARD_LIBRARIES " -lssp")
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)
# GCC on Windows cannot align the stack beyond 16 bytes for the vector builds' spilled
# registers: the assembler writes every aligned vector move as an unaligned one (same
# speed on processors with AVX).
add_compile_options(-Wa,-muse-unaligned-vector-move)

# The SDL2 the window links: the static library and what it needs of Windows, without
# SDL's own main (the program has its own) and without the GUI subsystem (a console
# program, so that the command line prints where it was started).
set(VOL_SDL2_LINK ${SDL2_STATIC_LDFLAGS})
list(REMOVE_ITEM VOL_SDL2_LINK -lSDL2main -mwindows -Dmain=SDL_main)
add_library(vol_sdl2 INTERFACE)
target_include_directories(vol_sdl2 INTERFACE ${SDL2_STATIC_INCLUDE_DIRS})
target_link_libraries(vol_sdl2 INTERFACE ${VOL_SDL2_LINK})

# The application manifest: UTF-8 as the process code page (the C runtime's file calls
# then take the program's UTF-8 names as they are), common controls 6 for the dialogs.
set(VOL_WINDOWS_RESOURCES ${CMAKE_SOURCE_DIR}/platform/volumarizer_win.rc)

# The console font beside the program (Debian's console-setup-linux on the build machine).
set(VOL_FONT_SOURCE /usr/share/consolefonts/Uni2-VGA8.psf.gz)
