/*
 * Holds the helpers every bench shares. die throws a Failure that run_main catches and turns into
 * a message on stderr and exit code 1. alternate times ours and the reference in pairs with
 * time_call, and reads this process's peak memory right after ours, before the reference runs.
 * report then folds the resulting Series into one line of medians.
 */
#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qro::bench {

void die(const std::string& what) { throw Failure{what}; }

// Writing 5 to clear_refs makes Linux reset VmHWM, the peak resident size, to the current resident
// size.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// VmHWM is given in kB, so 204800 gives 200.0 MiB; the result is 0 if the line is absent.
double peak_memory_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Taken by value so sorting leaves the caller's order untouched; {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    // Each quote becomes '\'' to close, escape and reopen the quoting: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) die("failed: " + command);
}

double time_call(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Series alternate(int runs, const std::function<void()>& ours, const std::function<void()>& reference) {
    Series s;
    // run -1 is the warm-up pair: it is printed, then skipped by the continue below.
    for (int run = -1; run < runs; ++run) {
        reset_peak_memory();
        const double a = time_call(ours);
        const double peak = peak_memory_mib();
        const double b = time_call(reference);
        std::printf("  %s %.2f s, reference %.2f s, ratio %.2f, peak %.1f MiB\n", run < 0 ? "warm-up:" : "ours", a, b,
                    a / b, peak);
        std::fflush(stdout);
        if (run < 0) continue;
        s.ours.push_back(a);
        s.reference.push_back(b);
        s.ratios.push_back(a / b);
        s.peaks.push_back(peak);
    }
    return s;
}

void report(std::string_view what, const Series& s, double target) {
    std::printf(
        "%.*s: ours %.2f s, reference %.2f s (medians of %zu), median ratio %.2f (target <= %.2f), "
        "peak memory %.1f MiB\n",
        static_cast<int>(what.size()), what.data(), median(s.ours), median(s.reference), s.ours.size(),
        median(s.ratios), target, *std::max_element(s.peaks.begin(), s.peaks.end()));
    std::fflush(stdout);
}

int run_main(const char* name, const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", name, f.what.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qro::bench
