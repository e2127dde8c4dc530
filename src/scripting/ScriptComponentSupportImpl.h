#pragma once
// What adding and removing components needs of scripts, answered by the script manager, the
// script assets and the script components. Installed when the runtime starts.
void InstallScriptComponentSupport();
