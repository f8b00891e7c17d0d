# What `obx_host info` reports about a plug-in's parameters, for the scripts that check them.
# HOST names the obx_host executable.

# obx_read_parameters(<plugin> <prefix>) sets <prefix>_report to the whole report and, with one
# entry a parameter in automation order, <prefix>_names, <prefix>_values (the current values with
# six decimals; in a fresh instance they are the defaults, which VST2 has no other way to tell),
# <prefix>_value_texts (their texts) and <prefix>_texts (the "texts:" samples of each parameter).
function(obx_read_parameters plugin prefix)
    execute_process(COMMAND "${HOST}" info "${plugin}"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "obx_host info ${plugin} failed (${result}):\n${output}\n${errors}")
    endif()
    set(${prefix}_report "${output}" PARENT_SCOPE)

    string(REPLACE ";" "," output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(names "")
    set(values "")
    set(value_texts "")
    set(texts "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^ +[0-9]+  id=[^ ]*  name=\"([^\"]*)\"")
            list(APPEND names "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ +default=[-0-9.]+ .*  value=([-0-9.]+) \"([^\"]*)\"$")
            list(APPEND values "${CMAKE_MATCH_1}")
            list(APPEND value_texts "${CMAKE_MATCH_2}")
        elseif(line MATCHES "^ +texts: (.*)$")
            list(APPEND texts "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${prefix}_names "${names}" PARENT_SCOPE)
    set(${prefix}_values "${values}" PARENT_SCOPE)
    set(${prefix}_value_texts "${value_texts}" PARENT_SCOPE)
    set(${prefix}_texts "${texts}" PARENT_SCOPE)
endfunction()

# obx_shows_name(<full> <shown> <result>): a format may shorten names, so what it shows must be a
# non-empty beginning of the full name. Sets <result> to TRUE or FALSE.
function(obx_shows_name full shown result)
    string(LENGTH "${shown}" length)
    string(SUBSTRING "${full}" 0 ${length} prefix)
    if(length EQUAL 0 OR NOT prefix STREQUAL shown)
        set(${result} FALSE PARENT_SCOPE)
    else()
        set(${result} TRUE PARENT_SCOPE)
    endif()
endfunction()
