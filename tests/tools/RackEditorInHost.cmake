# The rack editor in obx_host: each view restored from the plug-in state at each window scale
# opens at its size, and real pointer input (XTest) switches views, picks a window scale from
# the context menu, turns a knob and drags a microphone, each seen by the host as one gesture.
# Pointer coordinates are editor pixels at scale 1: the view strip, "amp_gain" (289, 186, 69,
# 69) in "Amp" and the left microphone at its default place in "Cab".
foreach(var HOST PLUGIN OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()
file(MAKE_DIRECTORY "${OUT}")

function(run_editor result)
    # A second for the editor to settle before pointer input: on a busy machine the views' queued
    # placements (the microphone pictures among them) must be done before the pointer arrives.
    if(NOT DEFINED settle)
        set(settle 1)
    endif()
    execute_process(COMMAND "${HOST}" editor "${PLUGIN}" --seconds ${settle} ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "obx_host editor ${ARGN} failed (${rc}):\n${out}\n${err}")
    endif()
    set(${result} "${out}" PARENT_SCOPE)
endfunction()

function(expect text pattern what)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${what}: no \"${pattern}\" in\n${text}")
    endif()
endfunction()

set(mode_attr otherState.editor_show_mode)
set(scale_attr otherState.view_scale)

if(NOT SMOKE)
    # Views x scales: the width is the 960-pixel panel scaled; the bars keep their height, so
    # the difference between "Full rack" and the one-section views grows with the scale.
    set(settle 0.3) # no pointer input in the matrix
    foreach(scale 1 1.25 1.5)
        foreach(mode 0 1 2 3)
            run_editor(out --state-attr ${mode_attr}=${mode} --state-attr ${scale_attr}=${scale}
                --snapshot "${OUT}/rack-view${mode}-${scale}.png" --show-state-attr ${mode_attr})
            string(REGEX MATCH "editor open: ([0-9]+) x ([0-9]+)" size "${out}")
            set(w ${CMAKE_MATCH_1})
            set(h${mode} ${CMAKE_MATCH_2})
            expect("${out}" "state ${mode_attr} = ${mode}\n" "view ${mode} at ${scale}")
            if(NOT EXISTS "${OUT}/rack-view${mode}-${scale}.png")
                message(FATAL_ERROR "no snapshot of view ${mode} at ${scale}")
            endif()
            if(scale STREQUAL "1")
                set(expected_w 960)
            elseif(scale STREQUAL "1.25")
                set(expected_w 1200)
            else()
                set(expected_w 1440)
            endif()
            if(NOT w EQUAL expected_w)
                message(FATAL_ERROR "view ${mode} at ${scale}: width ${w}, expected ${expected_w}")
            endif()
        endforeach()
        if(NOT h1 EQUAL h2 OR NOT h1 EQUAL h3)
            message(FATAL_ERROR "the one-section views differ in height at ${scale}: ${h1} ${h2} ${h3}")
        endif()
        math(EXPR diff "${h0} - ${h1}")
        if(scale STREQUAL "1")
            set(diff1 ${diff})
            set(one_section_height ${h1})
        else()
            # diff = scale * diff1, to a pixel of rounding on each height.
            math(EXPR lo "(${diff1} * ${expected_w}) / 960 - 2")
            math(EXPR hi "(${diff1} * ${expected_w}) / 960 + 2")
            if(diff LESS lo OR diff GREATER hi)
                message(FATAL_ERROR "at ${scale} the views' heights differ by ${diff}, expected ${lo}..${hi}")
            endif()
        endif()
        message("scale ${scale}: ${w} x ${h0} (Full rack), ${w} x ${h1} (Amp, Cab, Stomps)")
    endforeach()

    unset(settle)

    # "Cab" clicked, editor closed and opened again: "Cab", also in the state.
    run_editor(out --state-attr ${mode_attr}=0 --state-attr ${scale_attr}=1 --click 520,47 --reopen yes
        --show-state-attr ${mode_attr})
    expect("${out}" "editor open: 960 x [0-9]+\neditor reopened: 960 x ${one_section_height}\n" "reopening after \"Cab\"")
    expect("${out}" "state ${mode_attr} = 2\n" "the state after \"Cab\"")

    # Right-click on the photograph, second item "Large": the window scale is 1.25.
    run_editor(out --state-attr ${mode_attr}=1 --state-attr ${scale_attr}=1 --right-click 480,200
        --click 510,237 --reopen yes --show-state-attr ${scale_attr})
    expect("${out}" "editor reopened: 1200 x " "reopening after \"Large\"")
    expect("${out}" "state ${scale_attr} = 1.25\n" "the state after \"Large\"")

    # A knob dragged upwards: the host sees one gesture and a higher value.
    run_editor(out --state-attr ${mode_attr}=1 --state-attr ${scale_attr}=1 --drag 323,285,323,235)
    expect("${out}" "\\(Amp Gain\\) = 0\\.[6-9][0-9]+ \\([^)]*\\), gestures 1 begun, 1 ended\n" "the gain knob")

    # The left microphone dragged to the far left: position 100. Each write-back of the stage
    # is a whole gesture of its own, so a drag makes as many as the stage told of moves.
    run_editor(out --state-attr ${mode_attr}=2 --state-attr ${scale_attr}=1 --drag 347,323,150,323
        --snapshot "${OUT}/rack-cab-mic-dragged.png")
    expect("${out}" "\\(Left Speaker Mic Position\\) = 1\\.0000 \\(100\\.?\\), gestures [1-9][0-9]* begun"
        "the left microphone")
    string(REGEX MATCH "Position\\) = [^\n]*gestures ([0-9]+) begun, ([0-9]+) ended" gestures "${out}")
    if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
        message(FATAL_ERROR "microphone gestures begun ${CMAKE_MATCH_1}, ended ${CMAKE_MATCH_2}")
    endif()
else()
    # Smoke run of another format: the view from the state, a knob turned as one gesture.
    run_editor(out --state-attr ${mode_attr}=1 --state-attr ${scale_attr}=1 --drag 323,285,323,235
        --snapshot "${OUT}/rack-smoke.png")
    expect("${out}" "editor open: 960 x " "the editor")
    expect("${out}" "\\(Amp Gain\\) = 0\\.[6-9][0-9]+ \\([^)]*\\), gestures 1 begun, 1 ended\n" "the gain knob")
endif()
