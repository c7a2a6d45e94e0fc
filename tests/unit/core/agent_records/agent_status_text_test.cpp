/*
 * Table test of agent_status_text. Each simple AgentState maps to a fixed phrase, and elsewhere
 * adds the service pid in decimal up to the uint32 maximum. failed appends its reason verbatim
 * after a fixed separator, even when the reason is empty or holds quotes, braces or a newline.
 */
#include "core/agent_records/agent_status_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

struct TextCase {
    AgentState state;
    std::string text;
};

class AgentStatusText : public testing::TestWithParam<TextCase> {};

TEST_P(AgentStatusText, Reads) {
    EXPECT_EQ(agent_status_text(GetParam().state), GetParam().text);
}

// The rows with braces and quotes show that the reason is neither used as a format string nor
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentStatusText,
    testing::Values(
        TextCase{AgentState::off(), "Agent: off"},
        TextCase{AgentState::not_linked(), "Agent: this computer is not linked"},
        TextCase{AgentState::starting(), "Agent: starting\xE2\x80\xA6"},
        TextCase{AgentState::running(), "Agent: running"},
        TextCase{AgentState::elsewhere(4242), "Agent: running as a service (pid 4242)"},
        TextCase{AgentState::elsewhere(4294967295u),
                 "Agent: running as a service (pid 4294967295)"},
        TextCase{AgentState::failed("exit status 1"), "Agent: stopped \xE2\x80\x94 exit status 1"},
        TextCase{AgentState::failed("ended by a signal"),
                 "Agent: stopped \xE2\x80\x94 ended by a signal"},
        TextCase{AgentState::failed("{} \"x\"\n"), "Agent: stopped \xE2\x80\x94 {} \"x\"\n"},
        TextCase{AgentState::failed(""), "Agent: stopped \xE2\x80\x94 "}));

} // namespace
} // namespace zolvane
