# cmake -DHOST=<obx_host> -DPLUGIN=<bundle or library> -DFULL_TEXTS=ON|OFF -P CheckProductParameters.cmake
#
# The built plug-in publishes the product's 54 parameters in automation order, with their names
# and the value texts of their defaults. FULL_TEXTS also checks texts at other positions, which
# only formats that can ask for any value's text report (VST3).

set(expected_names
    "Input" "Bypass" "Output" "InputMode" "NoiseGate On/Off" "NoiseGate Sensitivity" "Overdrive On/Off"
    "Overdrive Drive" "Overdrive Tone" "Overdrive Level" "Booster On/Off" "Booster Level" "Amp Red Channel"
    "Amp On/Off" "Amp Gain" "Amp Bass" "Amp Middle" "Amp Treble" "Amp Presence" "Power amp gain"
    "Amp Level (dB)" "Cab On/Off" "Cab Stereo" "Cab Left Mic" "Left Speaker Mic Position"
    "Left Speaker Mic Distance" "Left Speaker Level" "Left Speaker Pan" "Left Speaker LoCut"
    "Left Speaker HiCut" "Left Speaker InvPhase" "Left Speaker Delay" "Cab Right Mic"
    "Right Speaker Mic Position" "Right Speaker Mic Distance" "Right Speaker Level" "Right Speaker Pan"
    "Right Speaker LoCut" "Right Speaker HiCut" "Right Speaker InvPhase" "Right Speaker Delay"
    "Cab Level MakeUp" "Chorus On/Off" "Chorus Speed" "Chorus Depth" "Chorus Center" "Chorus Dry/Wet"
    "Reverb On/Off" "Reverb HallMode On/Off" "Reverb Time" "Reverb Low Damping" "Reverb High Damping"
    "Reverb PreDelay" "Reverb DryWet")

set(expected_texts
    "0.7408182" "Off" "0.7408182" "Mono" "Off" "5." "Off" "5." "3.5" "5." "Off" "5." "Off" "On" "5." "5."
    "5." "5." "5." "5." "0" "On" "On" "Dynamic SM57" "48." "15." "50." "25." "80." "12000." "Off" "0"
    "Cond C414" "47." "21." "50." "75." "80." "12000." "Off" "0" "0" "Off" "1.8" "3.1" "3.4" "5." "Off"
    "Off" "4." "4.6" "2.5" "0" "5.5")

include("${CMAKE_CURRENT_LIST_DIR}/HostParameterReport.cmake")

obx_read_parameters("${PLUGIN}" plugin)
if(NOT plugin_report MATCHES "\n54 parameters\n")
    message(FATAL_ERROR "expected 54 parameters:\n${plugin_report}")
endif()

set(problems "")
foreach(i RANGE 53)
    list(GET expected_names ${i} want)
    list(GET plugin_names ${i} got)
    obx_shows_name("${want}" "${got}" shown)
    if(NOT shown)
        string(APPEND problems "  #${i}: name \"${got}\", expected \"${want}\"\n")
    endif()
    list(GET expected_texts ${i} want)
    list(GET plugin_value_texts ${i} got)
    if(NOT got STREQUAL want)
        string(APPEND problems "  #${i}: default text \"${got}\", expected \"${want}\"\n")
    endif()
endforeach()

if(FULL_TEXTS)
    set(range_checks
        "3=0.000=\"Stereo\" 0.333=\"Left\" 0.667=\"Right\" 1.000=\"Mono\""
        "20=0.000=\"-18.\" 0.250=\"-9.\" 0.500=\"0\" 0.750=\"9.\" 1.000=\"18.\""
        "32=0.000=\"Dynamic SM57\" 0.333=\"Cond C414\" 0.667=\"Ribbon M160\" 1.000=\"Dynamic M421\""
        "1=0.000=\"Off\" 1.000=\"On\"")
    foreach(check IN LISTS range_checks)
        string(REGEX MATCH "^([0-9]+)=(.*)$" unused "${check}")
        list(GET plugin_texts ${CMAKE_MATCH_1} got)
        if(NOT got STREQUAL CMAKE_MATCH_2)
            string(APPEND problems "  #${CMAKE_MATCH_1}: texts ${got}, expected ${CMAKE_MATCH_2}\n")
        endif()
    endforeach()
endif()

if(problems)
    message(FATAL_ERROR "${PLUGIN} publishes other parameters than the product's:\n${problems}")
endif()
message(STATUS "54 product parameters with their names and value texts")
