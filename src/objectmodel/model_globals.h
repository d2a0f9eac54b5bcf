#pragma once
// Process-wide objects of the object model; see foundation/process_globals.h
// for how the set-ups of the libraries relate.
#include <cstdint>

// The switch that makes the database loader and writer visit the tables in
// their sorted order. Off at start; the player never sets it.
bool GetOrderedTablesSwitch();
void SetOrderedTablesSwitch(bool on);

// Builds the foundation's objects, then the XML name table (with its
// 1024-bucket word index) and the ordered-tables switch.
void SetUpObjectModelGlobals();
bool ObjectModelGlobalsSetUp();
