# Run by CTest before it runs any test (a directory's TEST_INCLUDE_FILES): registers one test per GoogleTest suite
# of a test program, each running that suite's tests in one process (`--gtest_filter=Suite.*`). The suites are
# listed again only when the program is newer than the list (or the settings changed).
# In: STW_SUITES_PROGRAM (the test program), STW_SUITES_LIST (the generated file of tests), STW_SUITES_TEST_TIMEOUT
# (one test's time in seconds: the test main ends a test that runs longer, and CTest gives a suite that for each of
# its tests), STW_SUITES_PROCESSORS (CTest slots per suite), STW_SUITES_ENVIRONMENT (the suites' environment),
# STW_SUITES_ONLY (empty for every suite, else the only suites to register; each must exist).
# A suite's cost is its limit, so that with no timings yet (a fresh build) the long suites start first rather than
# run alone at the end. Each suite is labelled with its program's name: `ctest -L test_reader` runs one program's suites.
get_filename_component(program_name "${STW_SUITES_PROGRAM}" NAME)
if(NOT EXISTS "${STW_SUITES_PROGRAM}")
  add_test("${program_name}_NOT_BUILT" "${STW_SUITES_PROGRAM}")
  return()
endif()

# The list's first line records the settings it was made with, so a change of them makes it again too.
set(environment "${STW_SUITES_ENVIRONMENT};STW_TEST_TIMEOUT=${STW_SUITES_TEST_TIMEOUT}")
string(MD5 environment_digest "${environment}")
string(MD5 only_digest "${STW_SUITES_ONLY}")
set(settings "# 4 ${STW_SUITES_TEST_TIMEOUT} ${STW_SUITES_PROCESSORS} ${environment_digest} ${only_digest}")
set(listed_settings "")
if(EXISTS "${STW_SUITES_LIST}")
  file(STRINGS "${STW_SUITES_LIST}" listed_settings LIMIT_COUNT 1)
endif()
if(NOT listed_settings STREQUAL settings OR "${STW_SUITES_PROGRAM}" IS_NEWER_THAN "${STW_SUITES_LIST}")
  execute_process(COMMAND "${STW_SUITES_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${STW_SUITES_PROGRAM} failed (${result}):\n${listing}\n${errors}")
  endif()
  # A suite's line starts in the first column: "Suite." or "Prefix/Suite.  # TypeParam = ..."; its tests are
  # indented under it.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        set(suite "")
      else()
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
    elseif(suite AND line MATCHES "^  [^ ]")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  if(STW_SUITES_ONLY)
    foreach(suite IN LISTS STW_SUITES_ONLY)
      list(FIND suites "${suite}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "${STW_SUITES_PROGRAM} has no suite ${suite} to run in one process")
      endif()
    endforeach()
    set(suites ${STW_SUITES_ONLY})
  endif()
  set(content "${settings}\n")
  foreach(suite IN LISTS suites)
    math(EXPR timeout "${STW_SUITES_TEST_TIMEOUT} * ${count_${suite}} + 60")
    string(APPEND content "add_test([==[${suite}]==] [==[${STW_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                          "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${timeout} COST ${timeout} "
                          "PROCESSORS ${STW_SUITES_PROCESSORS} LABELS [==[${program_name}]==] "
                          "ENVIRONMENT [==[${environment}]==])\n")
  endforeach()
  file(WRITE "${STW_SUITES_LIST}" "${content}")
endif()
include("${STW_SUITES_LIST}")
