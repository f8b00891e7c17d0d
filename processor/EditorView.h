#pragma once

namespace cmn
{
// What the processor needs of the editor it creates: the editor builds its panels once the
// processor has given it its stored size. The editor base implements it; it builds on the
// processor and so cannot be named here.
class IEditorView
{
public:
    virtual ~IEditorView() = default;

    // Builds (or rebuilds) the view and sizes the editor to it. Message thread.
    virtual void initialiseView() = 0;
};
}
