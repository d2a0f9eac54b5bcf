#pragma once
// Installs the Tavro run time: the compiler's run-time hooks (counts,
// complete objects, the failure report, object memory, class linking),
// the Lua host's compiled-script host and the text display's script hooks.
void InstallTavroRuntime();
// Takes both out again.
void UninstallTavroRuntime();
// The last step of the player's shutdown: the scripts unloaded, then the
// run time taken out.
void ShutdownTavroRuntime();
