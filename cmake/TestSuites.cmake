# Run by CTest before testing (see montrelle_test): lists the test program's
# suites and writes one CTest test per suite into SUITES_FILE.
#
# A program's cases share one process per suite rather than one process
# each: starting a process (a Qt application, a sanitizer's runtime) costs
# more than most cases, and fixtures are written per suite anyway.
#
# Expects PROGRAM, NAME, SUITES_FILE, WORKING_DIRECTORY, LABELS and
# ENVIRONMENT.

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Suites start at the line's beginning and end with a dot ("Suite.",
# "Values/Suite.", "Typed/0.  # TypeParam = int"); their cases are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script
    "add_test([==[${NAME}/${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${NAME}/${suite}]==] PROPERTIES\n"
    "  WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
    "  LABELS [==[${LABELS}]==]\n"
    "  ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${SUITES_FILE}" "${script}")
