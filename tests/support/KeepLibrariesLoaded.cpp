// Linked into the AddressSanitizer build's test executables only.
//
// Mesa loads its rasteriser with dlopen and unloads it when JUCE closes the X display at shutdown.
// The per-display memory it keeps until then is reported by the leak check that runs at exit, but
// by then the library is gone: its frames show as "<unknown module>" and the suppressions, which
// name Mesa's libraries, cannot match them. Keeping every library loaded until the process ends
// lets the report name them, so Mesa's memory is suppressed and ours still is not.
extern "C" int dlclose(void*)
{
    return 0;
}
