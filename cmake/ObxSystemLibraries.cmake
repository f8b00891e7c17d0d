# Libraries that Debian's JUCE expects from the system (it ships without their sources),
# and the few the subsystems call directly.
pkg_check_modules(OBX_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib fftw3f)

add_library(obx_system_libraries INTERFACE)
target_link_libraries(obx_system_libraries INTERFACE PkgConfig::OBX_SYSTEM Threads::Threads ${CMAKE_DL_LIBS})
