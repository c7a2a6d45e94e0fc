// The title bar: product, server host, update offer, agent state, menu and window buttons.
// Everything shown comes from the last status record; nothing else is kept.
"use strict";

// Label for each displayed agent state; no_folders is derived here, not an agent state.
const WORDS = {
    off: "agent off",
    not_linked: "not linked",
    starting: "agent starting…",
    running: "agent running",
    elsewhere: "agent running (service)",
    failed: "agent stopped",
    no_folders: "agent: no folders",
};

// The one way to the application. Failures are never shown on this page.
const bridge = {
    invoke(name, args) {
        return Promise.resolve().then(() => window.zolvane.invoke(name, args || {}));
    },
    window(operation) {
        return Promise.resolve().then(() => window.zolvane.window[operation]());
    },
    listen(name, callback) {
        window.zolvane.listen(name, callback);
    },
};

const $ = (id) => document.getElementById(id);
const ignore = () => {};

// A connected agent that may open no folder must not show a green light.
function noFolders(remote) {
    if (remote === null || typeof remote !== "object") {
        return false;
    }
    const roots = Array.isArray(remote.roots) ? remote.roots : [];
    return !(remote.enabled === true && roots.length > 0);
}

function hostOf(server) {
    if (typeof server !== "string" || server === "") {
        return "";
    }
    try {
        return new URL(server).host;
    } catch (notUrl) {
        return "";
    }
}

function render(status) {
    if (status === null || typeof status !== "object") {
        return;
    }
    window.zolvaneTheme.apply(status.theme);

    const host = $("host");
    host.textContent = hostOf(status.server);
    host.title = typeof status.server === "string" ? status.server : "";

    const agent = status.agent !== null && typeof status.agent === "object" ? status.agent : {};
    const state = agent.state == null ? "off" : String(agent.state);
    const shown = state === "running" && noFolders(status.remote) ? "no_folders" : state;
    const button = $("agent");
    button.setAttribute("data-state", shown);
    $("agent-text").textContent = Object.hasOwn(WORDS, shown) ? t(WORDS[shown]) : shown;
    const why = Object.hasOwn(agent, "detail") ? { why: agent.detail } : {};
    button.title = shown === "failed" ? t("Agent stopped: %(why)s", why) : t("Agent");

    const update = $("update");
    const version = status.update;
    update.hidden = version == null || version === "";
    if (typeof version === "string" && version !== "") {
        update.textContent = t("update %(version)s", { version });
        update.title = t("Zolvane %(version)s is available (this is %(current)s)", {
            version,
            current: status.version,
        });
    } else {
        update.textContent = t("update");
        update.title = "";
    }
}

function maximized(on) {
    const button = $("maximize");
    const label = t(on ? "Restore" : "Maximise");
    button.toggleAttribute("data-maximized", Boolean(on));
    button.setAttribute("aria-label", label);
    button.title = label;
}

// Without a tray, closing minimises the window: the close button says so.
function renderDesktop(desktop) {
    if (desktop === null || typeof desktop !== "object") {
        return;
    }
    const label = t(
        desktop.tray === false ? "Close (Zolvane keeps running)" : "Close (Zolvane stays in the tray)",
    );
    $("close").title = label;
}

// The native menu opens under the button's bottom-left corner, in this view's pixels.
function menuAt(button) {
    const rect = button.getBoundingClientRect();
    bridge
        .invoke("titlebar_menu", { x: rect.left + window.scrollX, y: rect.bottom + window.scrollY })
        .catch(ignore);
}

$("minimize").addEventListener("click", () => bridge.window("minimize").catch(ignore));
$("maximize").addEventListener("click", () => bridge.window("toggleMaximize").catch(ignore));
$("close").addEventListener("click", () => bridge.window("close").catch(ignore));
$("update").addEventListener("click", () => bridge.invoke("update_app").catch(ignore));
$("menu").addEventListener("click", (event) => menuAt(event.currentTarget));
$("agent").addEventListener("click", (event) => menuAt(event.currentTarget));

bridge.listen("status", render);
bridge.listen("maximized", (on) => maximized(Boolean(on)));
bridge.listen("desktop", renderDesktop);

bridge.invoke("get_status").then(render, ignore);
bridge.invoke("get_desktop").then(renderDesktop, ignore);
bridge.window("isMaximized").then((on) => maximized(Boolean(on)), ignore);
