# The tests of the Windows build, run under Wine by scripts/volumarizer.sh test-windows:
# the GoogleTest programs of the core libraries that need nothing of Linux, the Windows
# platform's own tests, and the stand-in lame.exe of the MP3 tests. GoogleTest comes from
# Debian's googletest package (its sources in /usr/src/googletest), built here for Windows.
set(VOL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${VOL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(VOL_WINDOWS_TEST_DIRS engine settings windows)
foreach(dir ${VOL_WINDOWS_TEST_DIRS})
  file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  add_executable(test_${dir} ${TEST_SOURCES} ${VOL_WINDOWS_RESOURCES})
  target_include_directories(test_${dir} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(dir STREQUAL "windows")
    target_link_libraries(test_${dir} PRIVATE ${VOL_ALL_LIBS} PkgConfig::SNDFILE PkgConfig::SOXR
                          PkgConfig::TAGLIB gtest_main)
  else()
    target_link_libraries(test_${dir} PRIVATE vol_${dir} gtest_main)
  endif()
  target_compile_definitions(test_${dir} PRIVATE VOLUMARIZER_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()

# The stand-in lame.exe: checks that its arguments arrived as the program's MP3 steps give
# them and copies its input to its output (Debian ships no Windows lame).
add_executable(lame_stand_in ${CMAKE_SOURCE_DIR}/tests/windows/lame/lame_stand_in.cpp
                             ${VOL_WINDOWS_RESOURCES})
set_target_properties(lame_stand_in PROPERTIES OUTPUT_NAME lame RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR}/stand-in)
