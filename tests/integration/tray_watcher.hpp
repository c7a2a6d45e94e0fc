#pragma once
// The stand-in tray watcher (tests/fixtures/status_notifier_watcher.py) on the test's session
// bus, as a desktop with a tray has.

namespace zolvane::test {

// With one tray host registered; it leaves the bus on destruction. Constructed, it is ready
// (its name is owned) unless ready() says otherwise.
class TrayWatcher {
public:
    TrayWatcher();
    ~TrayWatcher();
    TrayWatcher(const TrayWatcher&) = delete;
    TrayWatcher& operator=(const TrayWatcher&) = delete;
    bool ready() const { return m_ready; }
    // The tray host comes or goes; the watcher stays.
    void set_host(bool present);

private:
    int m_pid = -1;
    bool m_ready = false;
};

} // namespace zolvane::test
