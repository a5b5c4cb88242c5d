// Google Benchmark figures for one pass's work without I/O: reading and parsing a chunk, the
// two datum conversions and the report formatting. Console output goes to /dev/null,
// unbuffered as in the program, so every printf costs its one write(2) to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "K93Z.h"
#include "chunk_board.h"
#include "report_lines.h"
#include "typical_chunks.h"

namespace {

void read_chunk(benchmark::State &state, const std::string &chunk)
{
    chunk_board::serve(chunk);
    for (auto _ : state)
        benchmark::DoNotOptimize(K93Z_Gat_GNRMC());
}
BENCHMARK_CAPTURE(read_chunk, rmc_near_start, chunk_with_rmc_at(rmc_near_start));
BENCHMARK_CAPTURE(read_chunk, rmc_at_728, chunk_with_rmc_at(rmc_at_bound));
BENCHMARK_CAPTURE(read_chunk, no_rmc, chunk_without_rmc());

// The reader's own echo alone, so that its share of read_chunk can be taken off.
void echo_chunk(benchmark::State &state)
{
    std::string chunk = chunk_with_rmc_at(rmc_near_start);
    for (auto _ : state)
        printf("%s\r\n", chunk.c_str());
}
BENCHMARK(echo_chunk);

void load_typical_fix()
{
    chunk_board::serve(chunk_with_rmc_at(rmc_near_start));
    K93Z_Gat_GNRMC();
}

void baidu_conversion(benchmark::State &state)
{
    load_typical_fix();
    for (auto _ : state)
        benchmark::DoNotOptimize(K93Z_Baidu_Coordinates());
}
BENCHMARK(baidu_conversion);

void google_conversion(benchmark::State &state)
{
    load_typical_fix();
    for (auto _ : state)
        benchmark::DoNotOptimize(K93Z_Google_Coordinates());
}
BENCHMARK(google_conversion);

// As the program prints them: stdout unbuffered, one write(2) per line.
void format_report_unbuffered(benchmark::State &state)
{
    load_typical_fix();
    GNRMC fix = GPS;
    Coordinates Baidu = K93Z_Baidu_Coordinates();
    for (auto _ : state)
        print_report_lines(stdout, fix, Baidu);
}
BENCHMARK(format_report_unbuffered);

// The formatting alone: a fully buffered stream, so system calls are rare.
void format_report_buffered(benchmark::State &state)
{
    load_typical_fix();
    GNRMC fix = GPS;
    Coordinates Baidu = K93Z_Baidu_Coordinates();
    FILE *sink = fopen("/dev/null", "w");
    setvbuf(sink, nullptr, _IOFBF, 1 << 16);
    for (auto _ : state)
        print_report_lines(sink, fix, Baidu);
    fclose(sink);
}
BENCHMARK(format_report_buffered);

// Everything one pass does between its bytes arriving and its last line going out.
void whole_pass(benchmark::State &state)
{
    chunk_board::serve(chunk_with_rmc_at(rmc_near_start));
    for (auto _ : state) {
        GNRMC fix = K93Z_Gat_GNRMC();
        print_report_lines(stdout, fix, K93Z_Baidu_Coordinates());
    }
}
BENCHMARK(whole_pass);

}  // namespace

int main(int argc, char **argv)
{
    // The table goes to the console we were given; the program's output goes to /dev/null.
    int console = dup(STDOUT_FILENO);
    std::ofstream table("/proc/self/fd/" + std::to_string(console), std::ios::app);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 2;
    setvbuf(stdout, nullptr, _IONBF, 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
