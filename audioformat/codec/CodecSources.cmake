# The codec's sources, shared by the subsystem library and the stand-alone fuzz build. The codec
# uses no JUCE. Vector kernels get their instruction set on their own files only and are chosen
# at run time from the processor query.
set(BVAC_CODEC_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(BVAC_CODEC_SOURCES
    ${BVAC_CODEC_DIR}/Apodization.cpp
    ${BVAC_CODEC_DIR}/BitReader.cpp
    ${BVAC_CODEC_DIR}/BitWriter.cpp
    ${BVAC_CODEC_DIR}/CodecMemory.cpp
    ${BVAC_CODEC_DIR}/CpuInfo.cpp
    ${BVAC_CODEC_DIR}/Crc.cpp
    ${BVAC_CODEC_DIR}/DecoderFrames.cpp
    ${BVAC_CODEC_DIR}/DecoderMetadata.cpp
    ${BVAC_CODEC_DIR}/EncoderFrames.cpp
    ${BVAC_CODEC_DIR}/EncoderKernelsSse2.cpp
    ${BVAC_CODEC_DIR}/EncoderKernelsSsse3.cpp
    ${BVAC_CODEC_DIR}/EncoderMetadata.cpp
    ${BVAC_CODEC_DIR}/EncoderSubframes.cpp
    ${BVAC_CODEC_DIR}/FixedPredictor.cpp
    ${BVAC_CODEC_DIR}/FormatChecks.cpp
    ${BVAC_CODEC_DIR}/KernelChoice.cpp
    ${BVAC_CODEC_DIR}/LpcAnalysis.cpp
    ${BVAC_CODEC_DIR}/LpcAnalysisSse2.cpp
    ${BVAC_CODEC_DIR}/LpcKernels.cpp
    ${BVAC_CODEC_DIR}/LpcKernelsSse2.cpp
    ${BVAC_CODEC_DIR}/LpcKernelsSse41.cpp
    ${BVAC_CODEC_DIR}/Md5.cpp
    ${BVAC_CODEC_DIR}/ResidualCoding.cpp
    ${BVAC_CODEC_DIR}/StreamDecoder.cpp
    ${BVAC_CODEC_DIR}/StreamEncoder.cpp)

# Call with the target whose sources these are (source properties are per directory).
function(bvac_codec_vector_flags target)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
        set_source_files_properties(${BVAC_CODEC_DIR}/LpcKernelsSse2.cpp ${BVAC_CODEC_DIR}/LpcAnalysisSse2.cpp
            ${BVAC_CODEC_DIR}/EncoderKernelsSse2.cpp
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-msse2")
        set_source_files_properties(${BVAC_CODEC_DIR}/EncoderKernelsSsse3.cpp
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-mssse3")
        set_source_files_properties(${BVAC_CODEC_DIR}/LpcKernelsSse41.cpp
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    endif()
endfunction()
