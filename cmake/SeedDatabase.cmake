# Builds the seed list database (resources/schema/marginote3.sql -> ${PROJECT_BINARY_DIR}/resources/
# marginote3.sqlite) at build time with a small tool linked against SQLite. Include it from the top-level
# CMakeLists after the stw_resources target, which then waits for the seed, so code and tests that read
# resources always find it.

add_executable(stw_make_seed_database "${CMAKE_CURRENT_LIST_DIR}/MakeSeedDatabase.cpp")
target_link_libraries(stw_make_seed_database PRIVATE PkgConfig::SQLITE3)

set(STW_SEED_SCHEMA "${PROJECT_SOURCE_DIR}/resources/schema/marginote3.sql")
set(STW_SEED_DATABASE "${PROJECT_BINARY_DIR}/resources/marginote3.sqlite")

add_custom_command(
  OUTPUT "${STW_SEED_DATABASE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/resources"
  COMMAND stw_make_seed_database "${STW_SEED_SCHEMA}" "${STW_SEED_DATABASE}"
  DEPENDS "${STW_SEED_SCHEMA}" stw_make_seed_database
  COMMENT "Building the seed list database"
  VERBATIM)
add_custom_target(stw_seed_database ALL DEPENDS "${STW_SEED_DATABASE}")

add_dependencies(stw_resources stw_seed_database)
