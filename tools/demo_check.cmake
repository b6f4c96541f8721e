# The demo's checks, run by CTest as cmake -P scripts.
#
#   -DDEMO=<binary> -DOUTPUT=<file>      runs the demo once, keeping its output
#                                        and exit status for the checks
#   -DOUTPUT=<file> -DPATTERN=<file>     one check: the kept output matches the
#                                        regular expression in PATTERN
#
# A matched line says nothing of what came after it: the run and every check
# fail on a non-zero exit (a crash included) and on a sanitizer's report
# anywhere in the output, which a sanitizer that goes on after its report
# (a leak found at exit, a recovered check) would otherwise leave unseen.
set(status_file "${OUTPUT}.status")
set(sanitizer_report "(ERROR|WARNING): [A-Za-z]*Sanitizer|runtime error: ")

if(DEFINED DEMO)
  file(REMOVE "${OUTPUT}" "${status_file}")
  execute_process(COMMAND "${DEMO}" OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  file(WRITE "${OUTPUT}" "${output}")
  file(WRITE "${status_file}" "${status}")
else()
  if(NOT EXISTS "${status_file}" OR NOT EXISTS "${OUTPUT}")
    message(FATAL_ERROR "the demo's output is missing: its run (kivvel_demo_run) did not end")
  endif()
  file(READ "${status_file}" status)
  file(READ "${OUTPUT}" output)
endif()

if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the demo ended with '${status}' (output in ${OUTPUT})")
endif()
string(REGEX MATCH "[^\n]*(${sanitizer_report})[^\n]*" report "${output}")
if(report)
  message(FATAL_ERROR "the demo's output holds a sanitizer report (${OUTPUT}):\n${report}")
endif()
if(DEFINED PATTERN)
  file(READ "${PATTERN}" pattern)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "the demo's output (${OUTPUT}) does not match ${PATTERN}")
  endif()
endif()
