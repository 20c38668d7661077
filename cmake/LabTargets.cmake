# Helpers that give every target of ours the same flags and layout.
# A folder under src/ is one library: all its .cpp files, its folder on the
# include path as <folder/...> relative to src/.

set(LAB_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)
include(LabLayers)

# Records what a system library (or the player) links, for the layer check:
# "folder: used folders" in the global property LAB_LAYER_LINKS.
function(lab_record_layer_links folder)
  set(used "")
  foreach(dep IN LISTS ARGN)
    lab_layer_of_target("${dep}" dep_folder)
    if(dep_folder)
      list(APPEND used "${dep_folder}")
    endif()
  endforeach()
  list(JOIN used " " used)
  set_property(GLOBAL APPEND PROPERTY LAB_LAYER_LINKS "${folder}:${used}")
endfunction()

function(lab_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(LAB_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(LAB_FUZZ)
    # Coverage for libFuzzer in every target of ours; the harnesses link the
    # engine (fuzz/). clang 14 needs -fno-sanitize=function for coroutines.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                                             -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# lab_library(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Sources: every .cpp in the current folder (not recursive).
function(lab_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  lab_layer_of_target(${name} folder)
  if(folder)
    lab_record_layer_links("${folder}" ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${LAB_SRC_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    lab_defaults(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${LAB_SRC_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# lab_test(<name> [NO_LEAK_CHECK] [DEPS <targets...>])
# Sources: every .cpp in the current folder; one GoogleTest executable.
function(lab_test name)
  cmake_parse_arguments(ARG "NO_LEAK_CHECK" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()  # a test folder that has no sources yet
  endif()
  # Every test process runs on a private data folder, never the user's.
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/PrivateDataHomeEnvironment.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE LAB_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LAB_BINARY_DIR="${CMAKE_BINARY_DIR}")
  lab_defaults(${name})
  # SDL drivers for headless runs come from the test presets' environment.
  # Mesa's software rasteriser keeps JIT buffers that LeakSanitizer cannot
  # attribute to a library (so no suppression can name them): tests that
  # drive the GPU stack, directly or through the player, run without the
  # leak check; AddressSanitizer's other checks stay on.
  set(gpu ${ARG_NO_LEAK_CHECK})
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^lab_platform_(render|window)$")
      set(gpu TRUE)
    endif()
  endforeach()
  if(gpu AND LAB_SANITIZE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# lab_bench(<name> <sources...> DEPS <targets...>)
function(lab_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  # Every benchmark process runs on a private data folder, never the user's.
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/bench/support/PrivateDataHome.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE LAB_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LAB_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  lab_defaults(${name})
endfunction()
