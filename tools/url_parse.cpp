// Developer aid: parses URLs and prints what the parser makes of them.
// Each input line is a JSON string, parsed without a base; each output line is a JSON object
// with the URL API's views of the result, or {"failure": "<reason>"}.

#include "core/url/url.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

nlohmann::ordered_json describe(const zolvane::Url& url) {
    nlohmann::ordered_json out;
    out["href"] = url.href();
    out["origin"] = url.origin().serialize();
    out["protocol"] = url.protocol();
    out["username"] = url.username();
    out["password"] = url.password();
    out["host"] = url.host_and_port();
    out["hostname"] = url.hostname();
    out["port"] = url.port() ? std::to_string(*url.port()) : std::string();
    out["pathname"] = url.path();
    out["search"] = url.search();
    out["hash"] = url.hash();
    return out;
}

} // namespace

int main() {
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
        nlohmann::json input;
        try {
            input = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception&) {
        }
        if (!input.is_string()) {
            std::cout << nlohmann::json{{"error", "the line is not a JSON string"}}.dump() << '\n';
            status = 1;
            continue;
        }
        const auto url = zolvane::Url::parse(input.get<std::string>());
        const nlohmann::ordered_json out =
            url ? describe(*url) : nlohmann::ordered_json{{"failure", url.error()}};
        std::cout << out.dump() << '\n';
    }
    return status;
}
