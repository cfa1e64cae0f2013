#pragma once
// What every benchmark shares: timing, peak memory, runs alternated with the
// reference tool, and the report line.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qro::bench {

struct Failure {
    std::string what;
};
[[noreturn]] void die(const std::string& what);

// Peak resident memory of this process since the last reset, in MiB.
void reset_peak_memory();
double peak_memory_mib();

double median(std::vector<double> values);

std::string shell_quote(const std::string& text);
// Runs a command line through /bin/sh; a failure ends the bench.
void run_shell(const std::string& command);

// Seconds taken by the call.
double time_call(const std::function<void()>& call);

struct Series {
    std::vector<double> ours, reference, ratios, peaks;
};

// One warm-up pair not counted, then `runs` pairs, ours first: the ratio of each
// pair holds even when the machine's speed drifts between pairs. `ours` runs in
// this process and its peak memory is taken.
Series alternate(int runs, const std::function<void()>& ours, const std::function<void()>& reference);

// "<what>: ours 1.23 s, reference 2.34 s (medians), median ratio 0.53 (target ≤ 0.80), peak memory 12.3 MiB"
void report(std::string_view what, const Series& series, double target);

// Wraps a bench's body: a failure is printed and gives exit code 1.
int run_main(const char* name, const std::function<void()>& body);

}  // namespace qro::bench
