// consumer AGENT: starts the agent in streaming mode through the installed client library,
// waits for its Hello, stops it and prints how it ended. Exit code 0 when the agent ended by
// itself with exit code 0.
#include <chrono>
#include <iostream>
#include <string>

#include "client/agent_client.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer AGENT\n";
        return 2;
    }
    agent::client::LaunchOptions options;
    options.agentPath = argv[1];
    std::string error;
    auto client = agent::client::AgentClient::launch(options, {}, error);
    if (!client) {
        std::cerr << "consumer: " << error << "\n";
        return 1;
    }
    const agent::client::StopReport report = client->stop(std::chrono::seconds(10));
    std::cout << "consumer: Hello, then " << report.text() << "\n";
    return !report.forced && report.exit && report.exit->exited && report.exit->code == 0 ? 0 : 1;
}
