#pragma once

namespace obx::launcher
{
// The two programs built from this folder share all code; these settings are what differs.
enum class Build
{
    launcher,
    installerFrontEnd
};

struct BuildSettings
{
    Build build;
    const char* applicationName;
    const char* applicationVersion;
    // Only pairs the program with its target; the target must still be an executable file.
    const char* targetExtension;
};

inline constexpr BuildSettings launcherSettings { Build::launcher, "Brevane Launcher", "1.0.0", "dll" };
inline constexpr BuildSettings installerFrontEndSettings { Build::installerFrontEnd, "Brevane Windows Installer",
    "1.0.0", "data" };
}
