# Runs the modelpack tool the way its README describes: a record from a description and a text
# weight file, a container of two records, a dump of it, and a description the plug-in refuses.
#   cmake -DMODELPACK=<tool> -DWORK=<folder> -P ModelPackTest.cmake

function(run expected_rc)
    execute_process(COMMAND "${MODELPACK}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL expected_rc)
        message(FATAL_ERROR "modelpack ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
    endif()
    set(output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_in text)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected \"${text}\" in:\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/linear.json"
    "{ \"architecture\": \"Linear\", \"sample_rate\": 48000, \"config\": { \"receptive_field\": 3, \"bias\": true } }")
file(WRITE "${WORK}/weights.txt" "1, 2, 3\n4\n")
file(WRITE "${WORK}/short.txt" "1 2 3")

run(0 record --description linear.json --weights weights.txt --loudness -6 --output a.bvmb)
run(0 container --output pair.bvfw a.bvmb:0.25 a.bvmb:0.5)
file(SIZE "${WORK}/pair.bvfw" size)
# magic, version, count, then each 87-byte record and its float
if(NOT size EQUAL 191)
    message(FATAL_ERROR "container of ${size} bytes, expected 191")
endif()

run(0 dump pair.bvfw)
expect_in("container, version 1, 2 records, 191 bytes")
expect_in("record 1 at offset 100, 87 bytes, containerValue 0.5")
expect_in("loudness -6 dB")
expect_in("receptive field 3, bias yes")
expect_in("end of data at offset 191, 0 bytes after it")
expect_in("the plug-in loads it: 3 models with the silent one")

run(1 record --description linear.json --weights short.txt --output b.bvmb)
expect_in("Params vector does not match expected size based on architecture parameters (3 weights, the sizes need 4)")
run(64 record --description linear.json)
expect_in("--output is required")
