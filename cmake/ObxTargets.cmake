# Helpers shared by every folder's CMakeLists.
#
# Subsystem folders are OBJECT libraries: their objects land in the plug-in's shared-code static
# library (the only place JUCE itself is compiled), while the link graph between them shows which
# subsystem builds on which.

set(OBX_SUBSYSTEM_TARGETS "" CACHE INTERNAL "")
set(OBX_JUCE_CONSUMERS "" CACHE INTERNAL "")

set(OBX_WARNING_FLAGS -Wall -Wextra -Werror)

# obx_add_library(<name> SOURCES <files...> [DEPENDS <targets...>] [PUBLIC_LIBS <libs...>])
function(obx_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PUBLIC_LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        # A folder whose code has not arrived yet: keep its place in the dependency graph.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
        if(ARG_DEPENDS)
            target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
        endif()
        return()
    endif()
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_compile_options(${name} PRIVATE ${OBX_WARNING_FLAGS})
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
    if(ARG_PUBLIC_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
    endif()
    obx_use_juce(${name})
    set(OBX_SUBSYSTEM_TARGETS ${OBX_SUBSYSTEM_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# Gives a target JUCE's headers and the plug-in's configuration without compiling JUCE again.
# JUCE's include folders are marked SYSTEM so that -Werror applies to our code only.
function(obx_use_juce target)
    get_target_property(juce_modules_dir juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(${target} SYSTEM PRIVATE
        ${juce_modules_dir}
        "${PROJECT_BINARY_DIR}/Brevane-Obsidianox_artefacts/JuceLibraryCode")
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Brevane-Obsidianox,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE obx_system_libraries)
endfunction()

# obx_add_test(<name> SOURCES <files...> [LABELS <labels...>] [ENV <VAR=value...>] [TSAN] [ASAN]
#              [RESOURCE_LOCK <name>])
# RESOURCE_LOCK keeps the executable's tests from running at the same time as other tests that
# name the same resource (windows that need the keyboard focus of the one Xvfb display).
# One GoogleTest executable per subsystem folder; every test runs with HOME and the XDG folders
# pointed into the build tree so nothing touches the real user's files.
# TSAN marks a concurrency test executable: it runs in the normal build and is the only kind
# built in the ThreadSanitizer build (OBX_SANITIZER=thread), where it gets the label "tsan".
# ASAN likewise marks a memory-safety stress test for the AddressSanitizer build
# (OBX_SANITIZER=address), where it gets the label "asan" and keeps every library it loads until
# it exits (tests/support/KeepLibrariesLoaded.cpp).
add_custom_target(obx_tsan_tests)
add_custom_target(obx_asan_tests)
function(obx_add_test name)
    cmake_parse_arguments(ARG "TSAN;ASAN" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LABELS;ENV;LIBS" ${ARGN})
    set(register_tests TRUE)
    set(exclude "")
    set(sanitized_kind "")
    if(OBX_SANITIZER STREQUAL "thread")
        set(sanitized_kind TSAN)
    elseif(OBX_SANITIZER STREQUAL "address")
        set(sanitized_kind ASAN)
    endif()
    if(sanitized_kind)
        if(ARG_${sanitized_kind})
            if(sanitized_kind STREQUAL "TSAN")
                list(APPEND ARG_LABELS tsan)
                list(APPEND ARG_ENV "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
            else()
                list(APPEND ARG_LABELS asan)
                list(APPEND ARG_ENV "ASAN_OPTIONS=halt_on_error=1 detect_leaks=1"
                    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp print_suppressions=0")
            endif()
        else()
            # Still a target, so folder files may configure it, but never built or run here.
            set(register_tests FALSE)
            set(exclude EXCLUDE_FROM_ALL)
        endif()
    endif()
    add_executable(${name} ${exclude} ${ARG_SOURCES})
    if(sanitized_kind STREQUAL "ASAN" AND ARG_ASAN)
        # Exported, so that libraries loaded later call it in place of the C library's dlclose.
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/KeepLibrariesLoaded.cpp")
        target_link_options(${name} PRIVATE "LINKER:--export-dynamic-symbol=dlclose")
    endif()
    if(ARG_TSAN)
        add_dependencies(obx_tsan_tests ${name})
    endif()
    if(ARG_ASAN)
        add_dependencies(obx_asan_tests ${name})
    endif()
    target_compile_options(${name} PRIVATE ${OBX_WARNING_FLAGS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated"
        "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${name} PRIVATE Brevane-Obsidianox obx_test_support GTest::gtest ${ARG_LIBS})
    obx_use_juce(${name})
    if(NOT register_tests)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(home "${PROJECT_BINARY_DIR}/test-home/${name}")
    # Labels and environment are lists, which do not survive test discovery's PROPERTIES
    # pass-through; a CTest include file that runs after discovery sets them on the found tests.
    set(environment "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_DATA_HOME=${home}/.local/share"
        "XDG_DOCUMENTS_DIR=${home}/Documents" ${ARG_ENV})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        TEST_LIST ${name}_TESTS)
    set(lock "")
    if(ARG_RESOURCE_LOCK)
        set(lock "    RESOURCE_LOCK ${ARG_RESOURCE_LOCK}\n")
    endif()
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${properties_file}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "    LABELS \"${ARG_LABELS}\"\n"
        "    TIMEOUT ${ARG_TIMEOUT}\n"
        "${lock}"
        "    ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
