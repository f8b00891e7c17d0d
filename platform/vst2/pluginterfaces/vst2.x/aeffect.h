// VST2 interface declarations for JUCE's VST2 wrapper and host, over Debian's free fst headers.
// JUCE includes this file inside its own namespace, so it must not pull in standard headers.
#pragma once

#ifndef FST_DONT_DEPRECATE_UNKNOWN
 #define FST_DONT_DEPRECATE_UNKNOWN 1
#endif

// Name the effect structure AEffect itself (not only a typedef of it): JUCE's host side declares
// "struct AEffect;" ahead of this file.
#ifndef FST2VST
 #define FST2VST 1
#endif

// fst declares the speaker arrangement with an open-ended speaker array, while JUCE's wrapper
// stores arrangements by value with the eight inline speakers of the original layout. Keep the
// open form under another name and declare the eight-speaker form below.
#define VstSpeakerArrangement ObxFstOpenSpeakerArrangement

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wcpp"
 #pragma GCC diagnostic ignored "-Wpedantic"
#endif

#include <pluginterfaces/fst/fst.h>

#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};
