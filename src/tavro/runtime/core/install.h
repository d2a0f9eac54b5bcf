#pragma once
// Installs the Tavro run time: the compiler's run-time hooks (counts,
// complete objects, the failure report, object memory, class linking) and
// the Lua host's compiled-script host.
void InstallTavroRuntime();
// Takes both out again (tests, shutdown after UnloadScripts).
void UninstallTavroRuntime();
