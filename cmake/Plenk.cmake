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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()
