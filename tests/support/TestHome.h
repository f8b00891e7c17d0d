#pragma once

namespace obx::test
{
// Makes sure HOME and the XDG folders point into a private temporary folder, so that code which
// creates presets or settings never touches the real user's files. CTest already sets them; this
// covers a test binary started by hand.
void ensurePrivateHome();
}
