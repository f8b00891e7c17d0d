// The few declarations of the VST2 preset and bank store that JUCE's VST3 wrapper needs to read
// and write VST2-compatible state (the VST3 build replaces the VST2 build in hosts).
// Big-endian on disk; every field is a 32-bit integer.
#pragma once

#define cMagic 'CcnK'
#define fMagic 'FxCk'
#define bankMagic 'FxBk'
#define chunkPresetMagic 'FPCh'
#define chunkBankMagic 'FBCh'

struct fxProgram
{
    int chunkMagic;
    int byteSize;
    int fxMagic;
    int version;
    int fxID;
    int fxVersion;
    int numParams;
    char prgName[28];

    union
    {
        float params[1];
        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};

struct fxBank
{
    int chunkMagic;
    int byteSize;
    int fxMagic;
    int version;
    int fxID;
    int fxVersion;
    int numPrograms;
    int currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1];
        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};
