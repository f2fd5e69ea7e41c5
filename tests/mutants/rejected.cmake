# One mutant under `drovel-host validate`, as CI judges a module: the run
# must end with exit status 1 and its summary line, a failure counted in
# it, and the FAIL line of each check named, in the order the suite runs
# them.
#   cmake -DHOST=CMD -DMUTANT=FILE "-DCAUGHT=REGEX" "-DARGS=A|B" -P rejected.cmake
# HOST is the command that starts drovel-host, its words joined by "|" (an
# emulator first, for a Windows build).
string(REPLACE "|" ";" host "${HOST}")
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${host} validate "${MUTANT}" ${arguments}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(problems)
if(NOT code STREQUAL "1")
  list(APPEND problems "exit status ${code}, expected 1")
endif()
if(NOT out MATCHES "\r?\n[0-9]+ checks, [0-9]+ passed, [1-9][0-9]* failed, [0-9]+ skipped\r?\n")
  list(APPEND problems "no summary line counting a failure")
endif()
if(NOT out MATCHES "${CAUGHT}")
  list(APPEND problems "not the FAIL lines of the checks named: ${CAUGHT}")
endif()
if(problems)
  list(JOIN problems "; " told)
  message(FATAL_ERROR "${MUTANT} not rejected as it must be: ${told}\n--- output:\n${out}\n--- errors:\n${err}")
endif()
