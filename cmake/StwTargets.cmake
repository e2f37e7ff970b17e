# One library per source folder, its files found by glob, include root at src/.
#   stw_library(<target> <folder under src> [DEPS <targets...>] [PUBLIC_LIBS <libs...>])
function(stw_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")  # a program's entry, built by its own target
  if(NOT sources MATCHES "\\.cpp")
    return()  # folder not started yet
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
endfunction()

# One test program per test folder. CTest runs each GoogleTest suite of it in one process, its tests one after
# another: a process's start, and a web engine's, cost more than most tests, above all under AddressSanitizer. So a
# test puts back what it changed for the next one (the test main puts the device back); a test that needs a process
# of its own runs itself in a child (test::handedToChildProcess, support/ChildTest.h). PER_TEST gives every test a
# process of its own instead, for a program whose tests each start the whole application once; ONE_PROCESS names
# suites of such a program that still run each in one process, so that a start after another in the same process
# is tested too (what one start leaves behind must not spoil the next).
# PROCESSORS is how many of CTest's -j slots each process takes (the web engine's processes need more than one);
# TIMEOUT is one test's time (the test main ends a test that runs longer), and a suite gets that for each test.
#   stw_test(<name> <folder under tests> [DEPS <targets...>] [GUI] [PER_TEST [ONE_PROCESS <suites...>]]
#            [PROCESSORS <n>] [TIMEOUT <s>])
function(stw_test name folder)
  cmake_parse_arguments(ARG "GUI;PER_TEST" "PROCESSORS;TIMEOUT" "DEPS;ONE_PROCESS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp"
       "${PROJECT_SOURCE_DIR}/tests/${folder}/*.h")
  if(NOT sources MATCHES "\\.cpp")
    return()  # no tests yet
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT TARGET ${dep})
      return()  # the code under test is not built in this configuration
    endif()
  endforeach()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE stw_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE stw_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(STW_SANITIZE)
    # The tests' own code is checked by AddressSanitizer alone; the code under test keeps both sanitizers.
    # UndefinedBehaviorSanitizer's checks on every line of the test macros took a third of a test file's compile.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  if(NOT STW_SANITIZE_THREAD)
    # Every suite starts a process of its own, so start-up counts: a position-dependent executable needs no
    # run-time relocation of its own pointers (an AddressSanitizer build of the data tests carries 2.5 million,
    # and applying them took half of each process's start). The code stays position-independent, as Qt asks.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # Where the tests' own files (reference images) live; __FILE__ is relative to the build folder.
  target_compile_definitions(${name} PRIVATE STW_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests")
  set(environment "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
  if(ARG_PER_TEST)
    set(filter "")
    if(ARG_ONE_PROCESS)
      # Those suites' tests are not registered one by one as well.
      list(TRANSFORM ARG_ONE_PROCESS APPEND ".*" OUTPUT_VARIABLE together)
      list(JOIN together ":" together)
      set(filter TEST_FILTER "-${together}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${filter}
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} LABELS ${name}
                                    ENVIRONMENT "${environment}")
    if(NOT ARG_ONE_PROCESS)
      return()
    endif()
  elseif(ARG_ONE_PROCESS)
    message(FATAL_ERROR "stw_test(${name}): ONE_PROCESS is for a PER_TEST program (the others run every suite so)")
  endif()
  # The suites are listed when CTest starts (as gtest_discover_tests' PRE_TEST does for single tests).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
       "set(STW_SUITES_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(STW_SUITES_ONLY [==[${ARG_ONE_PROCESS}]==])
set(STW_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(STW_SUITES_TEST_TIMEOUT [==[${ARG_TIMEOUT}]==])
set(STW_SUITES_PROCESSORS [==[${ARG_PROCESSORS}]==])
set(STW_SUITES_ENVIRONMENT [==[${environment}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/StwTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

function(stw_bench name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  if(STW_SANITIZE)
    # A sanitizer build only proves that the benchmarks build (they measure in a release build): their own code
    # needs no checks.
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
