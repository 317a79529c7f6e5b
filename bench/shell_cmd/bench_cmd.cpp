// Executing command lines: a cvar-setting line and a registered command's line, with a table
// of a realistic size (a few hundred cvars and commands).
#include <benchmark/benchmark.h>

#include <string>

#include "shell/cmd.h"

namespace {

int calls = 0;
void countHandler() { calls += C_Argc(); }

void fillTables() {
    static bool done = [] {
        for (int i = 0; i < 300; ++i) {
            C_ExecuteLine("cvar_" + std::to_string(i) + " " + std::to_string(i));
            C_AddCommand(("cmd_" + std::to_string(i)).c_str(), countHandler);
        }
        C_AddCommand("+jump", countHandler);
        return true;
    }();
    (void)done;
}

void BM_ExecuteCvarLine(benchmark::State& state) {
    fillTables();
    const std::string line = "sensitivity 3";
    for (auto _ : state) C_ExecuteLine(line);
}
BENCHMARK(BM_ExecuteCvarLine);

void BM_ExecuteCommandLine(benchmark::State& state) {
    fillTables();
    const std::string line = "-jump now";
    for (auto _ : state) C_ExecuteLine(line);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ExecuteCommandLine);

}  // namespace

BENCHMARK_MAIN();
