// The certificate block of our pages: what a server presented that the system does not trust,
// and the one button that pins it. The application pins only the certificate it received
// itself; the page names the origin and the fingerprint it showed.
"use strict";

window.zolvaneCertificate = Object.freeze({
    // Fills `box` with `cert` (the record of `server_certificate`) or hides it for none.
    // `onTrusted` runs once the application has pinned the certificate.
    render(box, cert, onTrusted) {
        box.replaceChildren();
        if (cert === null || typeof cert !== "object") {
            box.hidden = true;
            return;
        }
        const text = (tag, className, content) => {
            const element = document.createElement(tag);
            if (className) {
                element.className = className;
            }
            element.textContent = content;
            return element;
        };
        let host = String(cert.origin);
        try {
            host = new URL(cert.origin).host;
        } catch (error) {
            // The origin as it is.
        }
        const heading = text("h2", "", t("Certificate"));
        const note = text(
            "p",
            "status is-error",
            cert.changed === true
                ? t("This certificate differs from the one you trusted for %(host)s.", { host })
                : t("The system does not trust the certificate of %(host)s.", { host }),
        );
        const facts = document.createElement("dl");
        facts.className = "certificate__facts";
        for (const [label, value, mono] of [
            ["Subject", cert.subject, false],
            ["Issuer", cert.issuer, false],
            ["Valid from", cert.not_before, false],
            ["Valid until", cert.not_after, false],
            ["SHA-256 fingerprint", cert.sha256, true],
        ]) {
            facts.append(text("dt", "", t(label)), text("dd", mono ? "mono" : "", String(value)));
        }
        const advice = text("p", "muted", t("Trust it only if you know it is your server's own certificate."));
        const button = text("button", "btn btn--primary", t("Trust this certificate"));
        button.type = "button";
        button.id = box.id + "-trust";
        const status = text("p", "hint is-error", "");
        status.setAttribute("aria-live", "polite");
        status.hidden = true;
        button.addEventListener("click", () => {
            button.disabled = true;
            Promise.resolve()
                .then(() =>
                    window.zolvane.invoke("trust_certificate", { origin: cert.origin, sha256: cert.sha256 }),
                )
                .then(
                    () => {
                        box.hidden = true;
                        if (onTrusted) {
                            onTrusted();
                        }
                    },
                    (error) => {
                        status.textContent = String(error);
                        status.hidden = false;
                        button.disabled = false;
                    },
                );
        });
        const row = document.createElement("div");
        row.className = "row row--buttons";
        row.append(button);
        box.append(heading, note, facts, advice, row, status);
        box.hidden = false;
    },
});
