#pragma once
// The text values of a version resource (VS_VERSIONINFO): "CompanyName",
// "ProductName" and the like, which Explorer's file properties show.
#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::wstring>> VERSIONSTRINGS;

// A copy of resource with each value set in every string table (the key matched
// without letter case; a table that lacks it gets it at its end). The fixed part
// (the version numbers) and everything else stay as they are. False when resource
// is not a version resource with at least one string table.
bool SetVersionStrings(const std::string& resource, const VERSIONSTRINGS& values, std::string* out);

