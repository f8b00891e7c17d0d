# Libraries that Debian's JUCE expects from the system (it ships without their sources),
# and the few the subsystems call directly.
pkg_check_modules(OBX_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib fftw3f stb)

add_library(obx_system_libraries INTERFACE)
target_link_libraries(obx_system_libraries INTERFACE PkgConfig::OBX_SYSTEM Threads::Threads ${CMAKE_DL_LIBS})

# The definitions that make a JUCE target take its codecs from those libraries.
set(OBX_JUCE_SYSTEM_CODECS
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1)
