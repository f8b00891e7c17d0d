#pragma once

namespace cmn
{
// What the processor needs of an open editor's preset list. The editor base implements it and
// forwards to its preset manager, which builds on the processor and so cannot be named here.
class IPresetListHost
{
public:
    virtual ~IPresetListHost() = default;

    // Reads the preset folder again, after the processor has written presets into it. Message
    // thread.
    virtual void rescanPresets() = 0;
};
}
