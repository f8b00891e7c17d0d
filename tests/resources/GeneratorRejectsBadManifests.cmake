# cmake -DRESGEN=<obx_resgen> -DWORK=<folder> -P GeneratorRejectsBadManifests.cmake
#
# The table generator must refuse a manifest it cannot turn into correct tables, with a message
# naming the line, rather than write tables that silently lose or shadow an entry.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/res" "${WORK}/out" "${WORK}/tools/gen")
file(WRITE "${WORK}/res/a.txt" "some text")
file(WRITE "${WORK}/outside.txt" "outside")

set(cases
    "duplicate id|product 1 zlib a.txt tools/gen\nproduct 1 raw a.txt tools/gen\n|already listed"
    "unknown table|products 1 zlib a.txt tools/gen\n|table must be"
    "unknown storage|product 1 deflate a.txt tools/gen\n|storage must be"
    "id not a number|product 1x zlib a.txt tools/gen\n|positive integer"
    "negative id|product -4 zlib a.txt tools/gen\n|positive integer"
    "missing field|product 1 zlib a.txt\n|expected"
    "extra field|product 1 zlib a.txt tools/gen b\n|expected"
    "missing file|product 1 zlib nothing.txt tools/gen\n|cannot read"
    "file outside the folder|product 1 zlib ../outside.txt tools/gen\n|inside the resources folder"
    "generator outside tools|product 1 zlib a.txt res\n|generator must name"
    "generator that does not exist|product 1 zlib a.txt tools/none\n|generator must name"
    "generator climbing out|product 1 zlib a.txt tools/../res\n|generator must name"
    "block name not a C++ name|block 2fonts zlib a.txt tools/gen\n|C\\+\\+ name"
    "block name with a dash|block inter-bold zlib a.txt tools/gen\n|C\\+\\+ name"
    "block without sizes|block font data-only a.txt tools/gen\n|raw or zlib"
    "duplicate block|block font zlib a.txt tools/gen\nblock font raw a.txt tools/gen\n|already listed")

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
file(WRITE "${WORK}/manifest.txt"
    "product 7 zlib a.txt tools/gen   # comment\nframework 64040 data-only a.txt tools/gen\nblock someFont raw a.txt tools/gen\n")
execute_process(COMMAND "${RESGEN}" "${WORK}/manifest.txt" "${WORK}/res" "${WORK}/out" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    string(APPEND failures "  a good manifest was refused\n")
endif()
file(READ "${WORK}/out/resource_sizes.tsv" sizes)
if(NOT sizes MATCHES "product\t7\tzlib\t9\t[0-9]+\t[0-9]+\ta.txt\ttools/gen\n"
   OR NOT sizes MATCHES "framework\t64040\tdata-only\t-1\t-1\t9\ta.txt\ttools/gen\n"
   OR NOT sizes MATCHES "block\tsomeFont\traw\t9\t9\t9\ta.txt\ttools/gen\n")
    string(APPEND failures "  unexpected size manifest:\n${sizes}\n")
endif()
file(READ "${WORK}/out/NamedBlocks.h" header)
file(READ "${WORK}/out/NamedBlocks.cpp" blocks)
if(NOT header MATCHES "extern const TableEntry someFont;" OR NOT blocks MATCHES "someFont \\{ 9, 9, someFont_data, 9 \\}"
   OR blocks MATCHES "product_7")
    string(APPEND failures "  unexpected named blocks:\n${header}\n${blocks}\n")
endif()

if(failures)
    message(FATAL_ERROR "The generator accepted or mis-reported bad manifests:\n${failures}")
endif()
