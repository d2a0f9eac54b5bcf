#pragma once
// Process-wide objects of the object model; see foundation/process_globals.h
// for how the set-ups of the libraries relate.
#include <cstdint>

// The switch that makes the database loader and writer visit the tables in
// their sorted order. Off at start; the player never sets it.
bool GetOrderedTablesSwitch();
void SetOrderedTablesSwitch(bool on);

// Set at start-up when scripts run under the debugger link; off by default.
// The Lua host's runners, the fonts' fallback search and the sound engine's
// mixer-tree cache and effect slots read it. The one flag is the foundation's
// `ScriptDebugging`.
void SetScriptDebugging(bool on);
bool GetScriptDebugging();

// Builds the foundation's objects, then the XML name table (with its
// 1024-bucket word index) and the ordered-tables switch.
void SetUpObjectModelGlobals();
bool ObjectModelGlobalsSetUp();
