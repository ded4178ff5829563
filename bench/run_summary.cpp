#include "run_summary.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace bench {

namespace {

using Figure = std::function<double(const RunResult&)>;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct SideFigures {
    std::size_t runs = 0;
    double fps = 0;
    double missing = 0;
    double expected = 0;
    double cpuMs = 0;
    double cores = 0;
    double rss = 0;
    double p50 = -1;
    double p99 = -1;
    double delivered = 0;
    double glassP50 = -1;
    double glassP99 = -1;
    double readable = -1;
};

SideFigures figuresOf(const std::vector<const RunResult*>& runs) {
    const auto over = [&](const Figure& figure) {
        std::vector<double> values;
        for (const RunResult* r : runs) values.push_back(figure(*r));
        return median(values);
    };
    SideFigures f;
    f.runs = runs.size();
    if (runs.empty()) return f;
    f.fps = over([](const RunResult& r) { return r.framesPerSecond(); });
    f.missing = over([](const RunResult& r) { return r.missingFrames(); });
    f.expected = over([](const RunResult& r) { return r.expectedFrames; });
    f.cpuMs = over([](const RunResult& r) { return r.cpuMsPerFrame(); });
    f.cores = over([](const RunResult& r) { return r.cores(); });
    f.rss = over([](const RunResult& r) { return r.peakResidentMiB; });
    f.p50 = over([](const RunResult& r) { return r.latencyMedianMs; });
    f.p99 = over([](const RunResult& r) { return r.latency99Ms; });
    f.delivered = over([](const RunResult& r) { return r.deliveredFrames; });
    f.glassP50 = over([](const RunResult& r) { return r.glassMedianMs; });
    f.glassP99 = over([](const RunResult& r) { return r.glass99Ms; });
    f.readable = over([](const RunResult& r) { return r.readableFrames; });
    return f;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string ratio(double agent, double ffmpeg) {
    return ffmpeg > 0 && agent >= 0 ? format("%.2f", agent / ffmpeg) : "n/a";
}

// "p50 / p99", or "-" for a side that has no such figure.
std::string percentiles(double p50, double p99) {
    return p50 >= 0 ? format("%.1f", p50) + " / " + format("%.1f", p99) : "-";
}

void printRow(std::ostream& out, const std::string& caseName, const char* side, const SideFigures& f) {
    const std::string readable =
        f.readable >= 0 ? format("%.0f", f.readable) + " / " + format("%.0f", f.delivered) : "-";
    out << "| " << caseName << " | " << side << " | " << f.runs << " | " << format("%.1f", f.fps) << " | "
        << format("%.0f", f.missing) << " / " << format("%.0f", f.expected) << " | "
        << format("%.1f", f.cpuMs) << " | " << format("%.2f", f.cores) << " | " << format("%.0f", f.rss)
        << " | " << percentiles(f.p50, f.p99) << " | " << percentiles(f.glassP50, f.glassP99) << " | "
        << readable << " |\n";
}

}  // namespace

void printSummary(const std::vector<RunResult>& runs, std::ostream& out) {
    std::vector<std::string> cases;
    for (const RunResult& r : runs)
        if (std::find(cases.begin(), cases.end(), r.caseName) == cases.end()) cases.push_back(r.caseName);
    out << "| case | side | runs | frames/s | missing / expected | CPU ms per frame | cores | peak RSS MiB "
           "| captureMs+encodeMs p50 / p99 | glass-to-parent ms p50 / p99 | stamps read / delivered "
           "|\n|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const std::string& name : cases) {
        // The side measured against the agent: ffmpeg, or another build of the agent.
        std::vector<const RunResult*> agent, other;
        std::string otherSide = "ffmpeg";
        for (const RunResult& r : runs) {
            if (r.caseName != name) continue;
            if (r.side == "agent") {
                agent.push_back(&r);
            } else {
                other.push_back(&r);
                otherSide = r.side;
            }
        }
        const SideFigures a = figuresOf(agent);
        const SideFigures f = figuresOf(other);
        printRow(out, name, "media-agent", a);
        printRow(out, "", otherSide.c_str(), f);
        out << "| | agent / " << otherSide << " | | " << ratio(a.fps, f.fps) << " | "
            << ratio(a.missing, f.missing) << " | " << ratio(a.cpuMs, f.cpuMs) << " | "
            << ratio(a.cores, f.cores) << " | " << ratio(a.rss, f.rss) << " | | "
            << ratio(a.glassP50, f.glassP50) << " / " << ratio(a.glassP99, f.glassP99) << " | |\n";
    }
}

}  // namespace bench
