# `drovel-host run` over scenes that once went wrong, as a user runs it: the
# exit code, the message, and the result files. A run that fails part way
# leaves every target as it was; one that succeeds replaces them.
#   cmake -DHOST=CMD -DMODULE=FILE -DWORK=DIR -P run_faults.cmake
# HOST is the command that starts drovel-host, its words joined by "|" (an
# emulator first, for a Windows build); WORK is a folder of this test's own.
string(REPLACE "|" ";" host "${HOST}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# run_case(NAME SCENE RESULT STDERR STDOUT): STDERR and STDOUT are regular
# expressions that must match (an empty STDERR: nothing on stderr).
function(run_case name scene result stderr stdout)
  set(dir "${WORK}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/run.scene" "${scene}")
  foreach(target run.csv run.svg run.html saved.scene)
    file(WRITE "${dir}/${target}" "as it was\n")
  endforeach()
  execute_process(
    COMMAND ${host} --module "${MODULE}" run "${dir}/run.scene"
            --csv "${dir}/run.csv" --svg "${dir}/run.svg" --html "${dir}/run.html"
            --save "${dir}/saved.scene"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL "${result}")
    fail("${name}: exit code ${code}, expected ${result}\n${err}")
  endif()
  if(stderr STREQUAL "")
    if(NOT err STREQUAL "")
      fail("${name}: unexpected message: ${err}")
    endif()
  elseif(NOT err MATCHES "${stderr}")
    fail("${name}: message\n${err}\ndoes not match ${stderr}")
  endif()
  if(NOT out MATCHES "${stdout}")
    fail("${name}: output does not match ${stdout}:\n${out}")
  endif()
  foreach(target run.csv run.svg run.html saved.scene)
    file(READ "${dir}/${target}" content)
    if(result STREQUAL "0" AND content STREQUAL "as it was\n")
      fail("${name}: ${target} was not written")
    elseif(NOT result STREQUAL "0" AND NOT content STREQUAL "as it was\n")
      fail("${name}: ${target} was replaced by a run that failed")
    endif()
  endforeach()
endfunction()

set(follower "  modifier Drovel\n    | DROVEL_START\n    | LAG_RATE 0.250000\n    | ELEMENT 0.000000\n    | CTRL\n    | none\n    | REFERENCE\n    | L\n    | DROVEL_END\n  end\n")

# Interpolation between keys of -1e308 and 1e308 leaves the finite range:
# frame 0 is shown, then the run stops at frame 1.
run_case(not-finite
  "fps 4\nframes 0 4\nobject L\n  key X 0 1e308\n  key X 1 -1e308\nend\nobject F\n${follower}end\n"
  1 "^drovel-host: \"L\": channel X at 0\\.25 s \\(frame 1\\) is not a finite number\r?\n$"
  "\n    0   0\\.000  L ")

# The last frames of the int range: two frames, then the end.
run_case(int-max
  "fps 24\nframes 2147483646 2147483647\nobject L\n  key X 0 1\nend\nobject F\n${follower}end\n"
  0 "" "\n2147483646[^\n]*\n[^\n]*\n\n2147483647[^\n]*\n[^\n]*\nwrote ")
