// Mutation runs over the parsers that read what files and peers send. Each input is made from the
// project's fixtures by byte flips, splices, length fields set to extremes and repeated blocks, from
// a seed and its own number alone, so that any input of a run can be made again by itself.
//
//   fuzz_harness [--inputs N] [--inputs-of name:N,...] [--from F] [--seed S] [--parsers a,b]
//                [--skip name:reason,...] [--out DIR] [--time-ms T] [--memory-mb M] [--max-bytes B] [--jobs J]
//   fuzz_harness --file PATH --parser NAME [--time-ms T] [--memory-mb M]
//
// Reads inputs F to F+N-1 of each parser (F defaults to 0), so that a finding is read again alone.
// With --file, the one parser reads that file alone (a finding, or a file someone sent) under the
// same watch, and the harness says what the parser answered and how it ended: exit status 0 when
// it ended normally, 1 when it crashed, hung or overflowed.
//
// The parent runs each parser's batch in a child (this program again): the child notes the number
// of the input it is about to read in memory it shares with the parent, a watchdog in the child ends
// it on an input that runs past the time bound or grows the working set past the memory bound, and
// the parent, seeing the child end early, saves that input to DIR and goes on with the next one.
// Prints inputs per second for each parser and every input that crashed, hung or overflowed; exits
// 1 when there was one.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"

namespace {

// What the child shares with its parent.
struct SShared {
    volatile LONGLONG current;  // the input being read, -1 between inputs
    volatile LONG kind;         // why the child ended early (EndKind), 0 when it did not say
    volatile DWORD exception;   // the exception code of a crash, when the child saw it
    volatile LONGLONG reached;  // the input after the last one read: how far a long run has got
    volatile LONGLONG memoryBound;  // the working set the child was held to, in bytes
    char notes[4096];           // what the parser answered, in a run of one file
};

enum EndKind { EndNone = 0, EndHang = 1, EndMemory = 2, EndCrash = 3 };
const UINT kExitHang = 0xFA;
const UINT kExitMemory = 0xFB;

struct SOptions {
    long long inputs = 2000;
    unsigned long long seed = 1;
    std::vector<std::string> parsers;
    std::vector<std::pair<std::string, std::string>> skips;
    // Parsers that read another number of inputs than the rest.
    std::vector<std::pair<std::string, std::string>> inputsOf;
    std::string out = "fuzz-findings";
    DWORD timeMs = 5000;
    DWORD memoryMb = 512;
    // The largest input a mutation makes (repeats of a block stop there).
    size_t maxBytes = 1u << 20;
    // Parsers run side by side.
    int jobs = 1;
    // One file for one parser.
    std::string file;
    // Child only.
    std::string child;
    long long from = 0;
    long long to = 0;
    std::string shared;
};

// ---------------------------------------------------------------------------------------------
// Mutations

const unsigned long long kExtremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                        0xFFFFFFFF, 0xFFFFFFFE};
const char* const kNumbers[] = {"0", "-1", "2147483647", "-2147483648", "4294967295", "99999999999999999999",
                                "65536", "1e308", "-0"};

void FlipBytes(std::string& s, std::mt19937_64& rng)
{
    if (s.empty())
        return;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
        char& c = s[rng() % s.size()];
        c = (rng() & 1) ? static_cast<char>(c ^ (1 << (rng() % 8))) : static_cast<char>(rng());
    }
}

void Splice(std::string& s, const std::string& other, std::mt19937_64& rng)
{
    if (other.empty())
        return;
    const size_t from = rng() % other.size();
    const size_t length = 1 + rng() % std::min<size_t>(other.size() - from, 4096);
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    const size_t replaced = (rng() & 1) && at < s.size() ? std::min(s.size() - at, length) : 0;
    s.replace(at, replaced, other, from, length);
}

// A binary field or a number in text set to an extreme value.
void Extreme(std::string& s, std::mt19937_64& rng)
{
    if (s.empty())
        return;
    size_t at = rng() % s.size();
    // Text: the digits around a place become one of the numbers parsers trip on.
    for (size_t probe = 0; probe < 64 && at + probe < s.size(); ++probe) {
        if (isdigit(static_cast<unsigned char>(s[at + probe]))) {
            size_t start = at + probe, end = start;
            while (start > 0 && isdigit(static_cast<unsigned char>(s[start - 1])))
                --start;
            while (end < s.size() && isdigit(static_cast<unsigned char>(s[end])))
                ++end;
            if (rng() & 1) {
                s.replace(start, end - start, kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])]);
                return;
            }
            break;
        }
    }
    const unsigned long long value = kExtremes[rng() % (sizeof kExtremes / sizeof kExtremes[0])];
    const size_t width = size_t(1) << (rng() % 3);  // 1, 2 or 4 bytes
    const bool bigEndian = (rng() % 4) == 0;
    at -= at % width;
    for (size_t i = 0; i < width && at + i < s.size(); ++i) {
        const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        s[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

void RepeatBlock(std::string& s, std::mt19937_64& rng, size_t largest)
{
    if (s.empty())
        return;
    const size_t from = rng() % s.size();
    const size_t length = 1 + rng() % std::min<size_t>(s.size() - from, 512);
    const size_t most = (largest - std::min(largest, s.size())) / length;
    size_t times = 1 + rng() % ((rng() % 4) == 0 ? 20000 : 64);
    times = std::min(times, most);
    std::string block = s.substr(from, length);
    std::string repeated;
    repeated.reserve(block.size() * times);
    for (size_t i = 0; i < times; ++i)
        repeated += block;
    s.insert(from, repeated);
}

void CutOrDelete(std::string& s, std::mt19937_64& rng)
{
    if (s.empty())
        return;
    const size_t at = rng() % s.size();
    if (rng() & 1)
        s.resize(at);
    else
        s.erase(at, 1 + rng() % std::min<size_t>(s.size() - at, 256));
}

// Inputs grow past this size only one time in kLargeOneIn: a run then reads many inputs in its
// time, and still enough large ones to show work that grows faster than the input.
const size_t kTypicalBytes = 64 * 1024;
const unsigned kLargeOneIn = 16;

std::string MakeInput(const std::vector<std::string>& seeds, unsigned long long seed, const std::string& parser,
                      long long index, size_t largest)
{
    const unsigned long long key = seed * 0x9E3779B97F4A7C15ULL ^ fuzz::HashBytes(parser) ^ static_cast<unsigned long long>(index) * 0xD1B54A32D192ED03ULL;
    // Drawn apart from the mutations, so that an input under the typical size is the same
    // whatever the largest size of the run.
    if (std::mt19937_64(~key)() % kLargeOneIn != 0)
        largest = std::min(largest, kTypicalBytes);
    std::mt19937_64 rng(key);
    std::string s = seeds[rng() % seeds.size()];
    // Now and then the fixture itself, so that the parsers' good paths are part of every run.
    if (rng() % 64 == 0)
        return s;
    const int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: FlipBytes(s, rng); break;
        case 3: Splice(s, seeds[rng() % seeds.size()], rng); break;
        case 4:
        case 5: Extreme(s, rng); break;
        case 6: RepeatBlock(s, rng, largest); break;
        default: CutOrDelete(s, rng); break;
        }
    }
    if (s.size() > largest)
        s.resize(largest);
    return s;
}

// ---------------------------------------------------------------------------------------------
// The child

SShared* g_shared = nullptr;
DWORD g_timeMs = 0;
SIZE_T g_memoryBytes = 0;
volatile DWORD g_inputStart = 0;

// The working set now, or at its highest so far: a peak between two looks of the watchdog is
// seen after the input all the same.
SIZE_T WorkingSet(bool peak = false)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

void EndEarly(EndKind kind, UINT code)
{
    ::InterlockedExchange(&g_shared->kind, kind);
    ::TerminateProcess(::GetCurrentProcess(), code);
}

DWORD WINAPI Watchdog(LPVOID)
{
    for (;;) {
        ::Sleep(20);
        if (g_shared->current < 0)
            continue;
        if (WorkingSet() > g_memoryBytes)
            EndEarly(EndMemory, kExitMemory);
        if (::GetTickCount() - g_inputStart > g_timeMs)
            EndEarly(EndHang, kExitHang);
    }
}

LONG WINAPI NoteCrash(EXCEPTION_POINTERS* info)
{
    if (g_shared && info && info->ExceptionRecord) {
        g_shared->exception = info->ExceptionRecord->ExceptionCode;
        g_shared->kind = EndCrash;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

int RunChild(const SOptions& options)
{
    // What a parser prints for its own reasons (the probes' "ERROR, Can't Open File") would bury
    // the parent's lines; a crash is Wine's to say, on its own stream.
    freopen("NUL", "w", stdout);
    const SFuzzTarget* target = FindFuzzTarget(options.child.c_str());
    HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, options.shared.c_str());
    if (!target || !mapping)
        return 2;
    g_shared = static_cast<SShared*>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SShared)));
    if (!g_shared)
        return 2;
    ::SetUnhandledExceptionFilter(NoteCrash);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    g_timeMs = options.timeMs;
    g_memoryBytes = static_cast<SIZE_T>(options.memoryMb) << 20;
    std::vector<std::string> seeds;
    if (options.file.empty())
        seeds = target->seeds();
    else
        seeds.push_back(fuzz::ReadFile(options.file));
    if (seeds.empty())
        return 2;
    if (!options.file.empty())
        SetFuzzNotes(g_shared->notes, sizeof g_shared->notes);
    if (target->setup && !target->setup())
        return 3;
    if (target->memoryOverSetupMb)
        g_memoryBytes = std::min<SIZE_T>(g_memoryBytes, WorkingSet() + (static_cast<SIZE_T>(target->memoryOverSetupMb) << 20));
    g_shared->memoryBound = static_cast<LONGLONG>(g_memoryBytes);
    g_shared->current = -1;
    ::CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    for (long long i = options.from; i < options.to; ++i) {
        const std::string input =
            options.file.empty() ? MakeInput(seeds, options.seed, options.child, i, options.maxBytes) : seeds[0];
        g_inputStart = ::GetTickCount();
        ::InterlockedExchange64(&g_shared->current, i);
        target->run(input);
        if (WorkingSet(true) > g_memoryBytes)
            EndEarly(EndMemory, kExitMemory);
        ::InterlockedExchange64(&g_shared->current, -1);
        g_shared->reached = i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The parent

struct SFinding {
    std::string parser;
    long long index;
    std::string what;
    std::string file;
};

std::mutex g_print;

std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

// The program a parser's children run: this one, or for a parser that loads unrar.dll from its
// own folder the copy the build keeps beside the stand-in library.
std::string ChildProgram(const SFuzzTarget* target)
{
    if (target->besideUnrar)
        return std::string("Z:") + ZC_FUZZ_UNRAR_HARNESS;
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    return self;
}

// Runs inputs [from, to) of one parser in a child; the number of the input it ended on early,
// or -1 when it ran them all. With a file, the child reads that instead of made inputs and its
// notes come back in `notes`.
long long RunBatch(const SOptions& options, const std::string& parser, long long from, long long to, std::string& what,
                   std::string* notes = nullptr)
{
    char mappingName[96];
    sprintf(mappingName, "zc-fuzz-%lu-%s-%lld", ::GetCurrentProcessId(), parser.c_str(), from);
    HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SShared), mappingName);
    auto* shared = static_cast<SShared*>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SShared)));
    shared->current = from;  // a child that dies before its first input has died on it
    shared->kind = EndNone;
    shared->exception = 0;
    shared->reached = from;
    shared->memoryBound = 0;

    char arguments[512];
    sprintf(arguments, " --child %s --from %lld --to %lld --seed %llu --time-ms %lu --memory-mb %lu --max-bytes %zu --shared %s",
            parser.c_str(), from, to, options.seed, options.timeMs, options.memoryMb, options.maxBytes, mappingName);
    std::string command = Quote(ChildProgram(FindFuzzTarget(parser.c_str()))) + arguments;
    if (!options.file.empty())
        command += " --file " + Quote(options.file);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        what = "the child could not start";
        ::UnmapViewOfFile(shared);
        ::CloseHandle(mapping);
        return from;
    }
    // The child's watchdog ends a hang; this is for a child that cannot even do that.
    const DWORD limit = static_cast<DWORD>(std::min<long long>(0x7FFFFFFF, (to - from) * 1000LL + options.timeMs * 4LL + 120000));
    DWORD code = 0;
    // A long run says how far it got now and then, so that one stopped early still tells.
    const DWORD kProgressMs = 60000;
    DWORD waited = 0;
    while (waited < limit && ::WaitForSingleObject(process.hProcess, std::min(kProgressMs, limit - waited)) == WAIT_TIMEOUT) {
        waited += std::min(kProgressMs, limit - waited);
        if (waited < limit) {
            std::lock_guard<std::mutex> lock(g_print);
            printf("  %s: at input %lld after %lu s\n", parser.c_str(), static_cast<long long>(shared->reached), waited / 1000);
            fflush(stdout);
        }
    }
    if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, kExitHang);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        shared->kind = EndHang;
    }
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const long long at = shared->current;
    const LONG kind = shared->kind;
    const DWORD exception = shared->exception;
    const unsigned long boundMb = shared->memoryBound ? static_cast<unsigned long>(shared->memoryBound >> 20) : options.memoryMb;
    if (notes)
        notes->assign(shared->notes, strnlen(shared->notes, sizeof shared->notes));
    ::UnmapViewOfFile(shared);
    ::CloseHandle(mapping);
    if (code == 0 && kind == EndNone)
        return -1;
    char text[160];
    if (kind == EndHang || code == kExitHang)
        sprintf(text, "hang (over %lu ms)", options.timeMs);
    else if (kind == EndMemory || code == kExitMemory)
        sprintf(text, "memory (working set over %lu MB)", boundMb);
    else if (kind == EndNone && code == 2)
        sprintf(text, "the child found no such parser or no seeds for it");
    else if (kind == EndNone && code == 3)
        sprintf(text, "the parser could not be set up");
    else if (exception == EXCEPTION_STACK_OVERFLOW)
        sprintf(text, "stack overflow");
    else if (exception)
        sprintf(text, "crash (exception 0x%08lX)", exception);
    else
        sprintf(text, "crash (exit code 0x%lX)", code);
    what = text;
    return at < from ? from : at;
}

// One parser's inputs, batch after batch; its findings, each printed as it comes.
std::vector<SFinding> RunParser(const SOptions& options, const SFuzzTarget* target)
{
    const std::string name = target->name;
    std::vector<SFinding> findings;
    const std::vector<std::string> seeds = target->seeds();
    const long long batch = 1000000;
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    long long inputs = options.inputs;
    for (const auto& given : options.inputsOf)
        if (given.first == name)
            inputs = _atoi64(given.second.c_str());
    const long long last = options.from + inputs;
    long long from = options.from;
    while (from < last) {
        const long long to = std::min(last, from + batch);
        std::string what;
        const long long at = RunBatch(options, name, from, to, what);
        if (at < 0) {
            from = to;
            continue;
        }
        char file[MAX_PATH];
        sprintf(file, "%s\\%s-%llu-%lld.bin", options.out.c_str(), name.c_str(), options.seed, at);
        if (!seeds.empty()) {
            const std::string input = MakeInput(seeds, options.seed, name, at, options.maxBytes);
            std::ofstream(file, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        findings.push_back({name, at, what, file});
        {
            std::lock_guard<std::mutex> lock(g_print);
            printf("  %s input %lld: %s, saved as %s\n", name.c_str(), at, what.c_str(), file);
            fflush(stdout);
        }
        from = at + 1;
        if (findings.size() >= 20) {
            std::lock_guard<std::mutex> lock(g_print);
            printf("  %s: stopped after 20 findings\n", name.c_str());
            break;
        }
    }
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::lock_guard<std::mutex> lock(g_print);
    printf("%-12s %10lld %9.1f %10.0f %8zu\n", name.c_str(), inputs, seconds, seconds > 0 ? inputs / seconds : 0.0,
           findings.size());
    fflush(stdout);
    return findings;
}

int RunParent(const SOptions& options)
{
    std::vector<const SFuzzTarget*> targets;
    if (options.parsers.empty()) {
        for (const SFuzzTarget* t = FuzzTargets(); t->name; ++t)
            if (!t->onRequest)
                targets.push_back(t);
    } else {
        for (const std::string& name : options.parsers) {
            const SFuzzTarget* t = FindFuzzTarget(name.c_str());
            if (!t) {
                fprintf(stderr, "no parser named %s\n", name.c_str());
                return 2;
            }
            targets.push_back(t);
        }
    }
    ::CreateDirectoryA(options.out.c_str(), nullptr);
    printf("%-12s %10s %9s %10s %8s\n", "parser", "inputs", "seconds", "inputs/s", "findings");
    std::vector<const SFuzzTarget*> queue;
    for (const SFuzzTarget* target : targets) {
        auto skip = std::find_if(options.skips.begin(), options.skips.end(),
                                 [&](const std::pair<std::string, std::string>& s) { return s.first == target->name; });
        if (skip != options.skips.end())
            printf("%-12s SKIPPED: %s\n", target->name, skip->second.c_str());
        else
            queue.push_back(target);
    }
    fflush(stdout);
    // Parsers side by side, each in children of its own: a parser's findings never depend on it.
    std::vector<std::vector<SFinding>> results(queue.size());
    std::atomic<size_t> next(0);
    std::vector<std::thread> workers;
    for (int j = 0; j < std::max(1, options.jobs); ++j) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < queue.size();)
                results[i] = RunParser(options, queue[i]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    size_t count = 0;
    for (const auto& r : results)
        count += r.size();
    printf("%zu finding(s)\n", count);
    for (const auto& r : results)
        for (const SFinding& f : r)
            printf("FINDING %s %lld %s %s\n", f.parser.c_str(), f.index, f.what.c_str(), f.file.c_str());
    return count == 0 ? 0 : 1;
}

// One file through one parser: what it answered and how it ended.
int RunFile(const SOptions& options)
{
    const SFuzzTarget* target = options.parsers.size() == 1 ? FindFuzzTarget(options.parsers[0].c_str()) : nullptr;
    if (!target) {
        fprintf(stderr, "--file needs one --parser of:");
        for (const SFuzzTarget* t = FuzzTargets(); t->name; ++t)
            fprintf(stderr, " %s", t->name);
        fprintf(stderr, "\n");
        return 2;
    }
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (!::GetFileAttributesExA(options.file.c_str(), GetFileExInfoStandard, &file) ||
        (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fprintf(stderr, "no file %s\n", options.file.c_str());
        return 2;
    }
    printf("%s reads %s (%lu bytes)\n", target->name, options.file.c_str(), file.nFileSizeLow);
    fflush(stdout);
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    std::string what, notes;
    const long long at = RunBatch(options, target->name, 0, 1, what, &notes);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    for (const std::string& line : fuzz::SplitParts(notes, "\n"))
        if (!line.empty())
            printf("  %s\n", line.c_str());
    if (at < 0)
        printf("ended normally in %.2f s\n", seconds);
    else
        printf("ended: %s after %.2f s\n", what.c_str(), seconds);
    return at < 0 ? 0 : 1;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--inputs")
            options.inputs = _atoi64(value.c_str());
        else if (key == "--seed")
            options.seed = _strtoui64(value.c_str(), nullptr, 10);
        else if (key == "--parsers" || key == "--parser")
            options.parsers = Split(value, ',');
        else if (key == "--file")
            options.file = value;
        else if (key == "--skip") {
            for (const std::string& s : Split(value, ',')) {
                const size_t colon = s.find(':');
                options.skips.push_back({s.substr(0, colon), colon == std::string::npos ? "" : s.substr(colon + 1)});
            }
        } else if (key == "--inputs-of") {
            for (const std::string& s : Split(value, ',')) {
                const size_t colon = s.find(':');
                if (colon != std::string::npos)
                    options.inputsOf.push_back({s.substr(0, colon), s.substr(colon + 1)});
            }
        } else if (key == "--out")
            options.out = value;
        else if (key == "--time-ms")
            options.timeMs = strtoul(value.c_str(), nullptr, 10);
        else if (key == "--memory-mb")
            options.memoryMb = strtoul(value.c_str(), nullptr, 10);
        else if (key == "--jobs")
            options.jobs = atoi(value.c_str());
        else if (key == "--max-bytes")
            options.maxBytes = static_cast<size_t>(std::max<long long>(1, _atoi64(value.c_str())));
        else if (key == "--child")
            options.child = value;
        else if (key == "--from")
            options.from = _atoi64(value.c_str());
        else if (key == "--to")
            options.to = _atoi64(value.c_str());
        else if (key == "--shared")
            options.shared = value;
        else {
            fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (!options.child.empty())
        return RunChild(options);
    return options.file.empty() ? RunParent(options) : RunFile(options);
}
