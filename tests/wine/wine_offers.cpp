#include "wine/wine_offers.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/child_io.h"
#include "wine/helper_window.h"
#include "wine/pictures.h"

namespace agent::test {

namespace {

using namespace std::chrono_literals;

// Generous: the first start of a program of one architecture in a new prefix takes seconds.
constexpr auto kProbeTimeout = 60s;
// How long the Direct2D picture is looked for on the screen before it counts as absent.
constexpr auto kPictureWait = 5s;
constexpr int kColourTolerance = 24;

std::string readLine(ChildProcess& probe) {
    std::string line;
    for (;;) {
        const Bytes byte = readOutput(probe, 1, kProbeTimeout);
        if (byte.empty() || byte[0] == '\n') return line;
        if (byte[0] != '\r') line.push_back(static_cast<char>(byte[0]));
    }
}

// The first line of a probe run that ends by itself.
std::string ask(const WindowsBuild& build, const std::string& question) {
    const auto probe = startChild(underWine(build.probe(), {question}));
    probe->closeInput();
    std::string line = readLine(*probe);
    probe->waitForExit(kProbeTimeout);
    return line;
}

Offer judged(std::string answer, const std::string& yes, const std::string& no) {
    if (answer == yes) return {true, std::move(answer)};
    if (answer.rfind(no, 0) == 0) return {false, std::move(answer)};
    throw std::runtime_error("wine_probe.exe answered \"" + answer + "\"");
}

// Whether the probe's colour shows at the middle of the helper's client area within the wait.
Offer lookForDirect2d(const WindowsBuild& build) {
    HelperWindow helper(build);
    const auto probe = startChild(underWine(build.probe(), {"direct2d", std::to_string(helper.handle())}));
    const std::string answer = readLine(*probe);
    Rgb drawn;
    char word[8] = {};
    Offer offer{false, answer};
    if (std::sscanf(answer.c_str(), "%7s %d %d %d", word, &drawn.r, &drawn.g, &drawn.b) == 4 &&
        std::string(word) == "drawn") {
        const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
        do {
            const Rgb seen = grabScreen(helper.clientX() + helper.clientWidth() / 2,
                                        helper.clientY() + helper.clientHeight() / 2, 1, 1)
                                 .at(0, 0);
            offer.offered = nearColour(seen, drawn, kColourTolerance);
            if (!offer.offered) std::this_thread::sleep_for(200ms);
        } while (!offer.offered && std::chrono::steady_clock::now() < deadline);
        offer.answer += offer.offered ? ", on the X screen" : ", not on the X screen";
    } else if (answer.rfind("direct2d refused", 0) != 0) {
        throw std::runtime_error("wine_probe.exe answered \"" + answer + "\"");
    }
    probe->closeInput();
    probe->waitForExit(kProbeTimeout);
    return offer;
}

template <typename Ask>
const Offer& cached(std::map<std::string, Offer>& answers, const WindowsBuild& build, Ask ask) {
    const auto found = answers.find(build.name);
    if (found != answers.end()) return found->second;
    return answers.emplace(build.name, ask()).first->second;
}

}  // namespace

const Offer& h264EncoderOffer(const WindowsBuild& build) {
    static std::map<std::string, Offer> answers;
    return cached(answers, build, [&] {
        return judged(ask(build, "h264-encoder"), "h264-encoder opens", "h264-encoder refused");
    });
}

const Offer& duplicationOffer(const WindowsBuild& build) {
    static std::map<std::string, Offer> answers;
    return cached(answers, build, [&] {
        return judged(ask(build, "duplication"), "duplication works", "duplication refused");
    });
}

const Offer& direct2dOnScreenOffer(const WindowsBuild& build) {
    static std::map<std::string, Offer> answers;
    return cached(answers, build, [&] { return lookForDirect2d(build); });
}

}  // namespace agent::test
