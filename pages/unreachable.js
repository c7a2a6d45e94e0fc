// The unreachable-server page: the server's host, what went wrong, when the application tries
// again, and the server's certificate when the system does not trust it. The application
// retries by itself and shows the server as soon as it answers; this page only reflects that.
"use strict";

const REASONS = {
    refused: "The server refused the connection: nothing answers at that address.",
    unresolved: "The server's name could not be found.",
    timed_out: "The server did not answer in time.",
    tls: "The connection is not safe: the system does not trust the server's certificate.",
    gateway: "A proxy in front of the server answered %(status)s: the server behind it does not answer.",
    password: "The server asks for a password.",
    proxy_password: "The proxy asks for a password.",
    other: "The connection to the server failed.",
};

const byId = (id) => document.getElementById(id);
let countdown = null;
let retryDue = null; // when the application tries again (Date.now() time), while it waits
let shownCertificate = "";

function stopCountdown() {
    if (countdown !== null) {
        clearInterval(countdown);
        countdown = null;
    }
}

function tickCountdown() {
    const seconds = Math.max(0, Math.ceil((retryDue - Date.now()) / 1000));
    byId("retry").textContent = t("Trying again in %(seconds)s s…", { seconds });
}

// The countdown only runs while someone can see it; the retries themselves go on regardless.
function runCountdown() {
    stopCountdown();
    if (retryDue === null || document.hidden) {
        return;
    }
    tickCountdown();
    countdown = setInterval(tickCountdown, 1000);
}

function showRetry(state) {
    retryDue = null;
    stopCountdown();
    const line = byId("retry");
    if (state.trying === true) {
        line.textContent = t("Trying again now…");
        return;
    }
    if (typeof state.retry_in_ms !== "number") {
        line.textContent = "";
        return;
    }
    retryDue = Date.now() + state.retry_in_ms;
    runCountdown();
}

document.addEventListener("visibilitychange", runCountdown);

function render(state) {
    if (state === null || typeof state !== "object" || state.active !== true) {
        return;
    }
    const host = String(state.host);
    byId("headline").textContent = t("Zolvane cannot reach %(host)s.", { host });
    const reason = Object.hasOwn(REASONS, state.failure) ? REASONS[state.failure] : REASONS.other;
    const changed = state.certificate && typeof state.certificate === "object" && state.certificate.changed === true;
    byId("reason").textContent = changed
        ? t(
              "The certificate of %(host)s has changed since you trusted it. Someone may be intercepting the connection.",
              { host },
          )
        : t(reason, { status: state.status });
    showRetry(state);
    // Drawn again only when another certificate arrives, so a click in progress survives.
    const cert = state.certificate;
    const key = cert && typeof cert === "object" ? String(cert.sha256) : "";
    if (key !== shownCertificate) {
        shownCertificate = key;
        window.zolvaneCertificate.render(byId("certificate"), cert, null);
    }
}

function call(name, args) {
    return Promise.resolve().then(() => window.zolvane.invoke(name, args || {}));
}

byId("retry-now").addEventListener("click", () => {
    call("retry_server").catch(() => {});
});

// As "Settings…" does: the application shows the first-run page in this view.
byId("choose").addEventListener("click", () => {
    call("choose_server").catch(() => {});
});

window.zolvane.listen("reachability", render);
window.zolvane.listen("status", (status) => {
    if (status && typeof status === "object") {
        window.zolvaneTheme.apply(status.theme);
    }
});
call("get_status").then((status) => window.zolvaneTheme.apply(status && status.theme), () => {});
call("server_reachability").then(render, () => {});
