# Opens the plug-in's editor in obx_host, lets the host resize it to each size in turn, and
# checks that every resize settles and stays put, that a snapshot of the window is written, and
# that the editor opened again on the same instance comes back at the size (scale) it was left at.
foreach(var HOST PLUGIN SIZES SNAPSHOT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE "${SNAPSHOT}")
string(REPLACE ";" "," sizes "${SIZES}")
execute_process(COMMAND "${HOST}" editor "${PLUGIN}" --seconds 0.5 --resize "${sizes}" --snapshot "${SNAPSHOT}"
    --reopen yes
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the editor run failed (${rc}):\n${err}")
endif()

string(REGEX MATCHALL "resize [0-9]+ x [0-9]+ -> [0-9]+ x [0-9]+ \\(stays\\)" settled "${out}")
list(LENGTH settled settledCount)
list(LENGTH SIZES sizeCount)
if(NOT settledCount EQUAL sizeCount)
    message(FATAL_ERROR "expected ${sizeCount} settled resizes, saw ${settledCount}")
endif()
list(GET settled -1 last)
string(REGEX REPLACE ".*-> ([0-9]+) x ([0-9]+).*" "\\1 x \\2" lastSize "${last}")

if(NOT EXISTS "${SNAPSHOT}")
    message(FATAL_ERROR "no snapshot at ${SNAPSHOT}")
endif()

if(NOT out MATCHES "editor reopened: ${lastSize}\n")
    message(FATAL_ERROR "the editor reopened at another size than ${lastSize}")
endif()
