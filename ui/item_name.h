#pragma once
// Names of configured buttons and browser panes ("Loriat.Buttons.<name>",
// "Loriat.Browsers.<name>") and the control IDs they give.

// Capital letters A to Z, digits and "_" (at least one), optionally followed by "#"
// and decimal digits.
bool IsValidItemName(const char* name);

// The number after the first "#" of a valid name, else the next automatic ID.
int ItemControlId(const char* name);

// Automatic control IDs, shared by buttons and panes: 200, 201, ... for the whole run.
int NextAutomaticControlId();
