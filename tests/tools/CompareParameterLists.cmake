# cmake -DHOST=<obx_host> -DVST3=<bundle> -DVST2=<library> -P CompareParameterLists.cmake
#
# Both builds of the plug-in must publish the same parameters in the same order: the same count,
# the same names (a host may shorten the VST2 names) and the same defaults (the values of a fresh
# instance). JUCE's VST3 wrapper appends a "Bypass" of its own when the processor names no bypass
# parameter; that one is not compared.

include("${CMAKE_CURRENT_LIST_DIR}/HostParameterReport.cmake")

# Fresh instances: their current values are the defaults.
obx_read_parameters("${VST3}" vst3)
obx_read_parameters("${VST2}" vst2)

list(LENGTH vst3_names n3)
list(LENGTH vst2_names n2)
math(EXPR one_more "${n2} + 1")
if(n3 EQUAL one_more)
    list(GET vst3_names -1 last)
    if(last STREQUAL "Bypass")
        list(REMOVE_AT vst3_names -1)
        list(REMOVE_AT vst3_values -1)
        set(n3 ${n2})
    endif()
endif()
if(NOT n3 EQUAL n2)
    message(FATAL_ERROR "VST3 publishes ${n3} parameters, VST2 ${n2}:\nVST3: ${vst3_names}\nVST2: ${vst2_names}")
endif()

set(problems "")
if(n2 GREATER 0)
    math(EXPR last_index "${n2} - 1")
    foreach(i RANGE ${last_index})
        list(GET vst3_names ${i} a)
        list(GET vst2_names ${i} b)
        obx_shows_name("${a}" "${b}" shown)
        if(NOT shown)
            string(APPEND problems "  #${i}: name \"${a}\" (VST3) vs \"${b}\" (VST2)\n")
        endif()
        list(GET vst3_values ${i} da)
        list(GET vst2_values ${i} db)
        # The host prints defaults with six decimals: compare them as integer millionths.
        string(REPLACE "." "" da_digits "${da}")
        string(REPLACE "." "" db_digits "${db}")
        string(REGEX REPLACE "^0+([0-9])" "\\1" da_digits "${da_digits}")
        string(REGEX REPLACE "^0+([0-9])" "\\1" db_digits "${db_digits}")
        math(EXPR diff "${da_digits} - ${db_digits}")
        if(diff GREATER 1000 OR diff LESS -1000)
            string(APPEND problems "  #${i} ${a}: default ${da} (VST3) vs ${db} (VST2)\n")
        endif()
    endforeach()
endif()

if(problems)
    message(FATAL_ERROR "The two formats publish different parameters:\n${problems}")
endif()
message(STATUS "Both formats publish the same ${n2} parameters")
