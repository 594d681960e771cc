#pragma once
// First run ("-tovanel:firstrun"): gives the patcher sections, in configuration order,
// their missing patch-state files holding 0 (nothing applied yet). The walk stops at
// the first section that does not get a new file: one whose state file exists, whose
// "InfFile" names a folder, or whose file cannot be made.
void InitializeMissingStateFiles();
