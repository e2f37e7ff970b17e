# Run by CTest before it runs any test (a directory's TEST_INCLUDE_FILES): registers one test per GoogleTest suite
# of a test program, each running that suite's tests in one process (`--gtest_filter=Suite.*`). The suites are
# listed again only when the program is newer than the list.
# In: STW_SUITES_PROGRAM (the test program), STW_SUITES_LIST (the generated file of tests), STW_SUITES_PROPERTIES
# (the tests' properties, as set_tests_properties takes them).
if(NOT EXISTS "${STW_SUITES_PROGRAM}")
  get_filename_component(program_name "${STW_SUITES_PROGRAM}" NAME)
  add_test("${program_name}_NOT_BUILT" "${STW_SUITES_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${STW_SUITES_LIST}" OR "${STW_SUITES_PROGRAM}" IS_NEWER_THAN "${STW_SUITES_LIST}")
  execute_process(COMMAND "${STW_SUITES_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${STW_SUITES_PROGRAM} failed (${result}):\n${listing}\n${errors}")
  endif()
  # A suite's line starts in the first column: "Suite." or "Prefix/Suite.  # TypeParam = ..."; its tests are
  # indented under it.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_|/DISABLED_")
        string(APPEND content "add_test([==[${suite}]==] [==[${STW_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                              "set_tests_properties([==[${suite}]==] PROPERTIES ${STW_SUITES_PROPERTIES})\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${STW_SUITES_LIST}" "${content}")
endif()
include("${STW_SUITES_LIST}")
