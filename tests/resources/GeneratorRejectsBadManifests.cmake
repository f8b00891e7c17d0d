# cmake -DRESGEN=<obx_resgen> -DWORK=<folder> -P GeneratorRejectsBadManifests.cmake
#
# The table generator must refuse a manifest it cannot turn into correct tables, with a message
# naming the line, rather than write tables that silently lose or shadow an entry.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/res" "${WORK}/out")
file(WRITE "${WORK}/res/a.txt" "some text")
file(WRITE "${WORK}/outside.txt" "outside")

set(cases
    "duplicate id|product 1 zlib a.txt\nproduct 1 raw a.txt\n|already listed"
    "unknown table|products 1 zlib a.txt\n|table must be"
    "unknown storage|product 1 deflate a.txt\n|storage must be"
    "id not a number|product 1x zlib a.txt\n|positive integer"
    "negative id|product -4 zlib a.txt\n|positive integer"
    "missing field|product 1 zlib\n|expected"
    "extra field|product 1 zlib a.txt b.txt\n|expected"
    "missing file|product 1 zlib nothing.txt\n|cannot read"
    "file outside the folder|product 1 zlib ../outside.txt\n|inside the resources folder")

set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 manifest)
    list(GET parts 2 expected)
    string(REPLACE "\\n" "\n" manifest "${manifest}")
    file(WRITE "${WORK}/manifest.txt" "# ${name}\n${manifest}")
    execute_process(COMMAND "${RESGEN}" "${WORK}/manifest.txt" "${WORK}/res" "${WORK}/out"
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(result EQUAL 0)
        string(APPEND failures "  ${name}: accepted\n")
    elseif(NOT errors MATCHES "${expected}")
        string(APPEND failures "  ${name}: wrong message: ${errors}\n")
    endif()
endforeach()

# A good manifest still goes through, with the sizes the tables answer.
file(WRITE "${WORK}/manifest.txt" "product 7 zlib a.txt   # comment\nframework 64040 data-only a.txt\n")
execute_process(COMMAND "${RESGEN}" "${WORK}/manifest.txt" "${WORK}/res" "${WORK}/out" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    string(APPEND failures "  a good manifest was refused\n")
endif()
file(READ "${WORK}/out/resource_sizes.tsv" sizes)
if(NOT sizes MATCHES "product\t7\tzlib\t9\t[0-9]+\t[0-9]+\ta.txt\n" OR NOT sizes MATCHES "framework\t64040\tdata-only\t-1\t-1\t9\ta.txt\n")
    string(APPEND failures "  unexpected size manifest:\n${sizes}\n")
endif()

if(failures)
    message(FATAL_ERROR "The generator accepted or mis-reported bad manifests:\n${failures}")
endif()
