// The first-run page: choose a server, link this computer, run the agent, choose the project
// folders. Everything shown comes from the last status record; nothing else is kept.
"use strict";

// Text and status class for each agent state; an unknown state reads as off.
const AGENT = {
    off: { text: "The agent is off.", cls: "" },
    not_linked: { text: "This computer is not linked to the server yet.", cls: "" },
    starting: { text: "The agent is starting…", cls: "" },
    running: { text: "The agent is running: agent chats can use this computer.", cls: "is-ok" },
    elsewhere: {
        text: "A Zolvane CLI service already runs here (pid %(pid)s); it is this computer's agent.",
        cls: "is-ok",
        field: "pid",
    },
    failed: {
        text: "The agent stopped: %(why)s. Trying again shortly.",
        cls: "is-error",
        field: "why",
    },
};

// The one way to the application: commands reject with the error text, never throw.
const bridge = {
    invoke(name, args) {
        return Promise.resolve().then(() => window.zolvane.invoke(name, args || {}));
    },
    listen(name, callback) {
        window.zolvane.listen(name, callback);
    },
};

const $ = (id) => document.getElementById(id);
const ignore = () => {};

function hasServer(status) {
    return typeof status.server === "string" && status.server !== "";
}

// A connected agent that may open no folder must not look fine.
function noFolders(remote) {
    if (remote === null || typeof remote !== "object") {
        return false;
    }
    const roots = Array.isArray(remote.roots) ? remote.roots : [];
    return !(remote.enabled === true && roots.length > 0);
}

function setStatus(element, cls, text) {
    element.className = cls ? "status " + cls : "status";
    element.textContent = text;
}

function agentLine(status) {
    const agent = status.agent !== null && typeof status.agent === "object" ? status.agent : {};
    if (agent.state === "running" && noFolders(status.remote)) {
        return {
            text: t("The agent is connected, but may open no folder yet: add one below."),
            cls: "is-error",
        };
    }
    const entry = Object.hasOwn(AGENT, agent.state) ? AGENT[agent.state] : AGENT.off;
    const fields = {};
    if (entry.field && Object.hasOwn(agent, "detail")) {
        fields[entry.field] = agent.detail;
    }
    return { text: t(entry.text, fields), cls: entry.cls };
}

function folderRow(dir) {
    const item = document.createElement("li");
    const path = document.createElement("span");
    path.className = "path";
    path.title = dir;
    const text = document.createElement("bdi");
    text.dir = "ltr";
    text.textContent = dir;
    path.append(text);
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "btn";
    remove.textContent = t("Remove");
    remove.setAttribute("aria-label", t("Remove %(dir)s", { dir }));
    // The list changes only when the next status record arrives.
    remove.addEventListener("click", () => bridge.invoke("remote_remove", { dir }).catch(ignore));
    item.append(path, remove);
    return item;
}

function renderFolders(status) {
    const remote = status.remote;
    const hasRemote = remote !== null && typeof remote === "object";
    $("folders-section").hidden = !hasServer(status) || status.linked !== true || !hasRemote;
    if (!hasRemote) {
        return;
    }
    const list = $("folders");
    list.replaceChildren();
    const roots = Array.isArray(remote.roots) ? remote.roots : [];
    if (remote.enabled !== true || roots.length === 0) {
        const empty = document.createElement("li");
        empty.className = "empty";
        empty.textContent = t("No folder yet: the agent can open nothing. Add the folder of a project.");
        list.append(empty);
    }
    if (remote.enabled === true) {
        for (const dir of roots) {
            list.append(folderRow(String(dir)));
        }
    }
    if (typeof remote.max_mode === "string" && remote.max_mode !== "") {
        $("max-mode").value = remote.max_mode;
    }
    $("terminal").checked = Boolean(remote.terminal);
    // A folder error stays until the next status record.
    setStatus($("folders-status"), "", "");
}

function render(status) {
    if (status === null || typeof status !== "object") {
        return;
    }
    window.zolvaneTheme.apply(status.theme);
    $("version").textContent = status.version == null ? "" : String(status.version);
    // What the user is typing survives every status update.
    const address = $("address");
    if (hasServer(status) && address.value === "") {
        address.value = status.server;
    }
    $("agent-section").hidden = !hasServer(status);
    const line = agentLine(status);
    setStatus($("agent-status"), line.cls, line.text);
    const linked = status.linked === true;
    const wanted = status.agent_wanted === true;
    $("link").textContent = t(linked ? "Link again" : "Link this computer");
    const toggle = $("toggle");
    toggle.textContent = t(wanted ? "Stop the agent" : "Start the agent");
    toggle.disabled = !linked && !wanted;
    renderFolders(status);
}

function refresh() {
    return bridge.invoke("get_status").then(render, ignore);
}

// A server whose certificate the system refused: its certificate, to be trusted or not. Once
// trusted, the address is tried again.
function showServerCertificate(address) {
    const box = $("server-certificate");
    return bridge
        .invoke("server_certificate", { address })
        .then(
            (cert) => window.zolvaneCertificate.render(box, cert, () => $("server-form").requestSubmit()),
            () => window.zolvaneCertificate.render(box, null),
        );
}

$("server-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const button = event.currentTarget.querySelector("button[type=submit]");
    const hint = $("server-hint");
    const typed = $("address").value;
    window.zolvaneCertificate.render($("server-certificate"), null);
    button.disabled = true;
    hint.className = "hint";
    hint.textContent = t("Looking for a Zolvane server there…");
    // On success the application shows the server in this view; nothing more to do here.
    bridge
        .invoke("set_server", { address: $("address").value })
        .catch((error) => {
            hint.className = "hint is-error";
            hint.textContent = String(error);
            showServerCertificate(typed);
        })
        .finally(() => {
            button.disabled = false;
            renderLocks();
        });
});

$("link").addEventListener("click", () => {
    bridge.invoke("link_computer").catch((error) => {
        setStatus($("agent-status"), "is-error", String(error));
    });
});

// Acts on the application's current wish, not on what the page rendered last.
$("toggle").addEventListener("click", () => {
    bridge
        .invoke("get_status")
        .then((status) => bridge.invoke("set_agent", { on: !(status && status.agent_wanted === true) }))
        .catch(ignore);
});

$("open").addEventListener("click", () => {
    bridge
        .invoke("get_status")
        .then((status) => {
            if (status && hasServer(status)) {
                return bridge.invoke("set_server", { address: status.server }).catch((error) => {
                    const hint = $("server-hint");
                    hint.className = "hint is-error";
                    hint.textContent = String(error);
                });
            }
            return null;
        })
        .catch(ignore);
});

$("add-folder").addEventListener("click", () => bridge.invoke("remote_add").catch(ignore));

$("max-mode").addEventListener("change", (event) => {
    bridge.invoke("remote_mode", { mode: event.currentTarget.value }).catch(ignore);
});

$("terminal").addEventListener("change", (event) => {
    bridge.invoke("remote_terminal", { on: event.currentTarget.checked }).catch(ignore);
});

// The Desktop section: each switch shows what the application holds after every change.
// Choices the administrator locked are shown as such and cannot be changed here.
const LOCKABLE = { notifications: "notifications", autostart: "start_at_login", updates: "updates" };
let lockedChoices = [];

function renderLocks() {
    for (const [id, name] of Object.entries(LOCKABLE)) {
        $(id).disabled = lockedChoices.includes(name);
    }
    for (const note of document.querySelectorAll("[data-locked]")) {
        note.hidden = !lockedChoices.includes(note.dataset.locked);
    }
    const serverLocked = lockedChoices.includes("server");
    $("address").readOnly = serverLocked;
    $("server-form").querySelector("button[type=submit]").disabled = serverLocked;
}

function renderDesktop(desktop) {
    if (desktop === null || typeof desktop !== "object") {
        return;
    }
    $("notifications").checked = desktop.notifications === true;
    $("autostart").checked = desktop.autostart === true;
    renderQuiet(desktop.do_not_disturb);
    $("updates").checked = desktop.updates === true;
    lockedChoices = Array.isArray(desktop.locked) ? desktop.locked.map(String) : [];
    renderLocks();
}

// "Do not disturb": the choice, and when a timed one ends.
function renderQuiet(quiet) {
    const on = quiet !== null && typeof quiet === "object" && quiet.on === true;
    const spans = ["on", "hour", "tomorrow"];
    $("do-not-disturb").value = on && spans.includes(quiet.span) ? quiet.span : "off";
    const until = $("do-not-disturb-until");
    until.hidden = !(on && typeof quiet.until === "number");
    if (!until.hidden) {
        const when = new Date(quiet.until).toLocaleString(document.documentElement.lang || undefined, {
            weekday: "short",
            hour: "2-digit",
            minute: "2-digit",
        });
        until.textContent = t("On until %(time)s", { time: when });
    } else {
        until.textContent = "";
    }
}

$("do-not-disturb").addEventListener("change", (event) => {
    const choice = event.currentTarget;
    choice.disabled = true;
    setStatus($("desktop-status"), "", "");
    bridge
        .invoke("set_do_not_disturb", { span: choice.value })
        .then(renderDesktop, (error) => {
            setStatus($("desktop-status"), "is-error", String(error));
            return bridge.invoke("get_desktop").then(renderDesktop, ignore);
        })
        .finally(() => {
            choice.disabled = false;
        });
});

function desktopSwitch(id, command) {
    $(id).addEventListener("change", (event) => {
        const box = event.currentTarget;
        box.disabled = true;
        setStatus($("desktop-status"), "", "");
        bridge
            .invoke(command, { on: box.checked })
            .then(renderDesktop, (error) => {
                setStatus($("desktop-status"), "is-error", String(error));
                return bridge.invoke("get_desktop").then(renderDesktop, ignore);
            })
            .finally(renderLocks);
    });
}

desktopSwitch("notifications", "set_notifications");
desktopSwitch("autostart", "set_autostart");
desktopSwitch("updates", "set_updates");

// The Spelling section: the dictionaries installed here, by their names in the page's language.
// Debian's package that brings a dictionary for each language of the pages.
const DICTIONARY_PACKAGE = {
    cs: "hunspell-cs",
    de: "hunspell-de-de",
    en: "hunspell-en-us",
    es: "hunspell-es",
    fr: "hunspell-fr",
    hu: "hunspell-hu",
    it: "hunspell-it",
    pl: "hunspell-pl",
    sk: "hunspell-sk",
};

function languageName(tag) {
    const code = String(tag).replace(/_/g, "-");
    try {
        const names = new Intl.DisplayNames([document.documentElement.lang || "en"], { type: "language" });
        return names.of(code) || code;
    } catch (error) {
        return code;
    }
}

function renderSpelling(spelling) {
    if (spelling === null || typeof spelling !== "object") {
        return;
    }
    const installed = Array.isArray(spelling.installed) ? spelling.installed.map(String) : [];
    const chosen = Array.isArray(spelling.chosen) ? spelling.chosen.map(String) : [];
    const list = $("spelling-languages");
    const entries = installed.map((tag) => ({ tag, name: languageName(tag) }));
    entries.sort((a, b) => a.name.localeCompare(b.name, document.documentElement.lang || "en"));
    list.replaceChildren(
        ...entries.map(({ tag, name }) => {
            const label = document.createElement("label");
            label.className = "check";
            const box = document.createElement("input");
            box.type = "checkbox";
            box.value = tag;
            box.checked = chosen.includes(tag);
            box.addEventListener("change", saveSpelling);
            const text = document.createElement("span");
            text.textContent = name;
            label.append(box, text);
            return label;
        }),
    );
    const none = $("spelling-none");
    none.hidden = installed.length > 0;
    const lang = document.documentElement.lang || "en";
    none.textContent = t("No spelling dictionary is installed on this computer; the package %(package)s brings one.", {
        package: DICTIONARY_PACKAGE[lang] || DICTIONARY_PACKAGE.en,
    });
}

function saveSpelling() {
    const boxes = [...$("spelling-languages").querySelectorAll("input[type=checkbox]")];
    const languages = boxes.filter((box) => box.checked).map((box) => box.value);
    setStatus($("spelling-status"), "", "");
    bridge.invoke("set_spelling", { languages }).then(renderSpelling, (error) => {
        setStatus($("spelling-status"), "is-error", String(error));
        return bridge.invoke("get_spelling").then(renderSpelling, ignore);
    });
}

// The Diagnostics section: the text is shown first; only what is shown is copied.
$("show-diagnostics").addEventListener("click", () => {
    setStatus($("diagnostics-status"), "", "");
    bridge.invoke("get_diagnostics").then(
        (report) => {
            $("diagnostics-text").textContent = report && typeof report.text === "string" ? report.text : "";
            $("diagnostics-panel").hidden = false;
            $("diagnostics-text").focus();
        },
        (error) => setStatus($("diagnostics-status"), "is-error", String(error)),
    );
});

$("copy-diagnostics").addEventListener("click", () => {
    bridge.invoke("copy_diagnostics").then(
        () => setStatus($("diagnostics-status"), "is-ok", t("Copied to the clipboard.")),
        (error) => setStatus($("diagnostics-status"), "is-error", String(error)),
    );
});

$("close-diagnostics").addEventListener("click", () => {
    $("diagnostics-panel").hidden = true;
    setStatus($("diagnostics-status"), "", "");
});

// Trusted certificates: every pin, the saved server's or not, each with its own "Remove".
function certificateRow(pin) {
    const item = document.createElement("li");
    const facts = document.createElement("div");
    facts.className = "certificates__facts";
    const origin = document.createElement("bdi");
    origin.className = "certificates__origin";
    origin.dir = "ltr";
    origin.textContent = String(pin.origin);
    facts.append(origin);
    if (pin.saved === true) {
        const tag = document.createElement("span");
        tag.className = "certificates__tag";
        tag.textContent = t("Saved server");
        facts.append(tag);
    }
    const fingerprint = document.createElement("span");
    fingerprint.className = "certificates__fingerprint mono";
    fingerprint.textContent = String(pin.sha256);
    const date = document.createElement("span");
    date.className = "certificates__date";
    const when = typeof pin.trusted_at === "string" ? pin.trusted_at : "";
    date.textContent = when === "" ? t("Date unknown") : t("Trusted %(date)s", { date: when });
    facts.append(fingerprint, date);
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "btn";
    remove.textContent = t("Remove");
    remove.setAttribute("aria-label", t("Remove the certificate of %(origin)s", { origin: String(pin.origin) }));
    // Takes effect at once; the list shows what the application holds afterwards.
    remove.addEventListener("click", () => {
        remove.disabled = true;
        setStatus($("certificates-status"), "", "");
        bridge.invoke("remove_certificate", { origin: pin.origin }).then(renderCertificates, (error) => {
            setStatus($("certificates-status"), "is-error", String(error));
            return bridge.invoke("list_certificates").then(renderCertificates, ignore);
        });
    });
    item.append(facts, remove);
    return item;
}

function renderCertificates(list) {
    const pins = Array.isArray(list) ? list : [];
    $("certificates-section").hidden = pins.length === 0;
    $("certificates").replaceChildren(...pins.map(certificateRow));
}

// A saved server that is not an address: the start shows it here to be put right. The
// application holds it; this page's own address carries nothing.
function showSavedAddress(notice) {
    if (!notice || typeof notice !== "object" || typeof notice.saved !== "string") {
        return;
    }
    $("address").value = notice.saved;
    const hint = $("server-hint");
    hint.className = "hint is-error";
    hint.textContent = t("Not an address: %(why)s", { why: String(notice.problem || "") });
}

bridge.invoke("saved_address_problem").then(showSavedAddress, ignore);
bridge.listen("status", render);
bridge.listen("remote-error", (message) => {
    setStatus($("folders-status"), "is-error", String(message));
});

refresh();
bridge.invoke("remote_refresh").catch(ignore);
bridge.invoke("get_desktop").then(renderDesktop, ignore);
bridge.invoke("list_certificates").then(renderCertificates, ignore);
bridge.invoke("get_spelling").then(renderSpelling, ignore);
bridge.listen("desktop", renderDesktop);
