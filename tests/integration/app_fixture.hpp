#pragma once
// Starts the real application in this process (its shell, setup step and window) with its
// files in a temporary home, and records what it would open in the default browser.

#include "core/settings/settings.hpp"
#include "harness.hpp"
#include "lib/app/app_state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace zolvane::test {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Saves `settings` where the application looks, then runs the shell and the setup step
    // and waits until both views have loaded their first pages.
    void start(const Settings& settings = {});
    // Runs in start() once the shell (and its web context) exists, before any view is made.
    virtual void before_views() {}

    WebKitWebView* titlebar() const;
    WebKitWebView* content() const;
    std::vector<std::string> opened();

    // The script's value (or its rejection text) as JSON: {"ok":…, "value"|"error":…}.
    nlohmann::ordered_json script(WebKitWebView* view, const std::string& body);
    // Invokes a command from `view` through the page helper.
    nlohmann::ordered_json invoke(WebKitWebView* view, const std::string& name,
                                  const std::string& args);

    TempDir m_temp;
    App* m_app = nullptr;

private:
    std::mutex m_lock;
    std::vector<std::string> m_opened;
};

// The pop-up menu that is on screen now (a GtkMenu in a visible popup window), or null.
GtkWidget* shown_menu();

} // namespace zolvane::test
