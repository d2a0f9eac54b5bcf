// Built into the player only with the sanitizers. At shutdown the player
// closes its window and GL context, and Mesa unloads its driver; the leak
// checker runs later, when the driver's lasting allocations belong to no
// loaded module and no suppression can name them. So no library is ever
// unloaded in this build, and the suppressions the GL tests use (compiled in
// beside this file) match the driver, X and D-Bus by name.
extern "C" int dlclose(void*) { return 0; }
