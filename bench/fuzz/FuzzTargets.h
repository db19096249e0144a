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
    // Loads unrar.dll from the program's own folder: its children run from the harness's copy
    // beside the stand-in library, never from the programs' folder.
    bool besideUnrar = false;
    // Only read on request (--parsers or --file): the harness's own checks, no parser of ours.
    bool onRequest = false;
    // A memory bound of its own in MB, over the working set its child has once set up: what one
    // input may hold at most (0: the run's bound alone, which applies as well).
    unsigned memoryOverSetupMb = 0;
};

// Ends with an entry whose name is null.
const SFuzzTarget* FuzzTargets();
const SFuzzTarget* FindFuzzTarget(const char* name);

// What a parser answered, for a run of one file; a mutation run keeps nothing. The harness names
// where the text goes (its shared memory with the parent) before the first input.
void SetFuzzNotes(char* buffer, size_t size);
void FuzzNote(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
