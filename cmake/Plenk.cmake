# plenk_add_subfolders(): adds every immediate subfolder that has a
# CMakeLists.txt, so a new area lands without editing its parent.
function(plenk_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Every test's time-out is multiplied by PLENK_TEST_TIMEOUT_FACTOR: under a
# sanitizer on a busy machine the longest sweeps run several times slower
# than in a plain build.
set(PLENK_TEST_TIMEOUT_FACTOR 1 CACHE STRING "Whole number every test's time-out is multiplied by")

# plenk_test_timeout(<variable> <seconds>): the time-out for a test given
# <seconds> in a plain build.
function(plenk_test_timeout variable seconds)
  math(EXPR scaled "${seconds} * ${PLENK_TEST_TIMEOUT_FACTOR}")
  set(${variable} ${scaled} PARENT_SCOPE)
endfunction()

# plenk_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [RESOURCE_LOCK <lock>])
#
# One GoogleTest executable, registered test by test with CTest. Tests see
# PLENK_SOURCE_DIR / PLENK_BINARY_DIR to find fixtures and the local service.
# Tests sharing a RESOURCE_LOCK never run at the same time (e.g. programs
# that watch for processes by name).
find_package(GTest REQUIRED)
include(GoogleTest)

function(plenk_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} plenk_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PLENK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PLENK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  plenk_test_timeout(timeout 600)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()
