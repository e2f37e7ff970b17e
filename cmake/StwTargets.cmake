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

# One test program per test folder; every test runs in its own process under CTest.
# PROCESSORS is how many of CTest's -j slots each test takes (the web engine's processes need more than one).
#   stw_test(<name> <folder under tests> [DEPS <targets...>] [GUI] [PROCESSORS <n>])
function(stw_test name folder)
  cmake_parse_arguments(ARG "GUI" "PROCESSORS;TIMEOUT" "DEPS" ${ARGN})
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
  if(NOT STW_SANITIZE_THREAD)
    # Every test starts a process of its own, so start-up counts: a position-dependent executable needs no
    # run-time relocation of its own pointers (an AddressSanitizer build of the data tests carries 2.5 million,
    # and applying them took half of each test's start). The code stays position-independent, as Qt asks.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # Where the tests' own files (reference images) live; __FILE__ is relative to the build folder.
  target_compile_definitions(${name} PRIVATE STW_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

function(stw_bench name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
endfunction()
