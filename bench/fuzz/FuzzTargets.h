// The parsers a mutation run reads inputs with: their seeds (the project's fixtures) and how one
// input is read.
#pragma once

#include <string>
#include <vector>

struct SFuzzTarget {
    const char* name;
    std::vector<std::string> (*seeds)();
    // Once per child before its first input; false when the parser cannot be set up.
    bool (*setup)();
    void (*run)(const std::string& input);
};

// Ends with an entry whose name is null.
const SFuzzTarget* FuzzTargets();
const SFuzzTarget* FindFuzzTarget(const char* name);
