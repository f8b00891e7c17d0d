# cmake -DPRESETS=<obx_presets> -DCOMMITTED=<resources/presets> -DWORK=<scratch folder> -P PresetFilesAreCurrent.cmake
#
# The committed factory preset files are exactly what obx_presets writes from its tables today:
# an edit of the tables without regenerating the files (or a hand edit of a file) fails here.

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${PRESETS}" "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "obx_presets failed (${result}):\n${output}\n${errors}")
endif()

file(GLOB written RELATIVE "${WORK}" "${WORK}/*")
file(GLOB committed RELATIVE "${COMMITTED}" "${COMMITTED}/*")
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
    message(FATAL_ERROR "obx_presets writes\n  ${written}\nbut the folder holds\n  ${committed}")
endif()
foreach(name IN LISTS written)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}" "${COMMITTED}/${name}"
        RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "${name} differs from what obx_presets writes: run obx_presets resources/presets")
    endif()
endforeach()
list(LENGTH written count)
message(STATUS "${count} preset files are current")
