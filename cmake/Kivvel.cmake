# Warnings that are errors on our own code only.
function(kivvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A layer library: every .cpp under the given folders, linked to the layers
# it stands on:  kivvel_layer(name FOLDERS dir... DEPENDS lib...)
function(kivvel_layer name)
  cmake_parse_arguments(L "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS L_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer not written yet: an empty target that others can already link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS})
  kivvel_warnings(${name})
  if(KIVVEL_FUZZ_INSTRUMENT)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# A gtest binary from every .cpp under the given test folder.
function(kivvel_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Exported symbols let the dynamic loader name the frames of a call stack,
  # as an application's symbols are named on the device.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kivvel_warnings(${name})
  # The tests' own code runs for seconds and, optimised, takes half as long
  # again to compile (the test framework's macros, the tests' lambdas); the
  # libraries under test keep the build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  # One CTest entry per binary: its tests run together in one process, which
  # also shows that they do not depend on running alone or in order.
  add_test(NAME ${name} COMMAND ${name} --gtest_shuffle --gtest_random_seed=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
endfunction()
