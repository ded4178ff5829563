#include "run_result.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace bench {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

double numberOr(const std::map<std::string, std::string>& fields, const std::string& key, double fallback) {
    const auto found = fields.find(key);
    return found == fields.end() ? fallback : std::stod(found->second);
}

}  // namespace

std::string RunResult::toLine() const {
    std::ostringstream line;
    line << "run\tside=" << side << "\tcase=" << caseName << "\trun=" << run
         << "\twindow=" << number(windowSeconds) << "\texpected=" << number(expectedFrames)
         << "\tdelivered=" << number(deliveredFrames) << "\tfresh=" << number(freshFrames)
         << "\tcpu=" << number(cpuSeconds) << "\trss=" << number(peakResidentMiB)
         << "\tp50=" << number(latencyMedianMs) << "\tp99=" << number(latency99Ms)
         << "\tglass_p50=" << number(glassMedianMs) << "\tglass_p99=" << number(glass99Ms)
         << "\treadable=" << number(readableFrames) << "\tnew=" << number(newPerFrame)
         << "\tprogram_malloc=" << number(programMallocPerFrame)
         << "\tlibrary_malloc=" << number(libraryMallocPerFrame) << "\tnote=" << note;
    return line.str();
}

std::optional<RunResult> RunResult::fromLine(const std::string& line) {
    std::istringstream fields(line);
    std::string field;
    if (!std::getline(fields, field, '\t') || field != "run") return std::nullopt;
    std::map<std::string, std::string> values;
    while (std::getline(fields, field, '\t')) {
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos) values[field.substr(0, equals)] = field.substr(equals + 1);
    }
    RunResult r;
    r.side = values["side"];
    r.caseName = values["case"];
    r.run = static_cast<int>(numberOr(values, "run", 0));
    r.windowSeconds = numberOr(values, "window", 0);
    r.expectedFrames = numberOr(values, "expected", 0);
    r.deliveredFrames = numberOr(values, "delivered", 0);
    r.freshFrames = numberOr(values, "fresh", 0);
    r.cpuSeconds = numberOr(values, "cpu", 0);
    r.peakResidentMiB = numberOr(values, "rss", 0);
    r.latencyMedianMs = numberOr(values, "p50", -1);
    r.latency99Ms = numberOr(values, "p99", -1);
    r.glassMedianMs = numberOr(values, "glass_p50", -1);
    r.glass99Ms = numberOr(values, "glass_p99", -1);
    r.readableFrames = numberOr(values, "readable", -1);
    r.newPerFrame = numberOr(values, "new", -1);
    r.programMallocPerFrame = numberOr(values, "program_malloc", -1);
    r.libraryMallocPerFrame = numberOr(values, "library_malloc", -1);
    r.note = values["note"];
    if (r.side.empty() || r.windowSeconds <= 0) return std::nullopt;
    return r;
}

}  // namespace bench
