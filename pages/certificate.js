// The certificate block of our pages: what a server presented that the system does not trust,
// and the one button that pins it (for a changed certificate, a deliberate second step). The application pins only the certificate it received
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
        let hostname = host;
        try {
            host = new URL(cert.origin).host;
            hostname = new URL(cert.origin).hostname;
        } catch (error) {
            // The origin as it is.
        }
        // Another certificate where one was trusted: said plainly, both fingerprints shown, and
        // trusting the new one takes a tick and a button that is never the page's first.
        const changed = cert.changed === true;
        const heading = text("h2", "", t("Certificate"));
        const note = text(
            "p",
            "status is-error",
            changed
                ? t(
                      "The certificate of %(host)s has changed since you trusted it. Someone may be intercepting the connection.",
                      { host },
                  )
                : t("The system does not trust the certificate of %(host)s.", { host }),
        );
        const facts = document.createElement("dl");
        facts.className = "certificate__facts";
        const rows = [
            ["Subject", cert.subject, false],
            ["Issuer", cert.issuer, false],
            ["Valid from", cert.not_before, false],
            ["Valid until", cert.not_after, false],
        ];
        if (changed) {
            rows.push(["Fingerprint you trusted", cert.pinned_sha256, true], ["Fingerprint now", cert.sha256, true]);
        } else {
            rows.push(["SHA-256 fingerprint", cert.sha256, true]);
        }
        for (const [label, value, mono] of rows) {
            facts.append(text("dt", "", t(label)), text("dd", mono ? "mono" : "", String(value)));
        }
        const button = text(
            "button",
            changed ? "btn" : "btn btn--primary",
            t(changed ? "Trust the new certificate" : "Trust this certificate"),
        );
        button.type = "button";
        button.id = box.id + "-trust";
        const status = text("p", "hint is-error", "");
        status.setAttribute("aria-live", "polite");
        status.hidden = true;
        let advice;
        if (changed) {
            advice = document.createElement("label");
            advice.className = "check";
            const confirm = document.createElement("input");
            confirm.type = "checkbox";
            confirm.id = box.id + "-confirm";
            advice.append(confirm, text("span", "", t("I have checked the new fingerprint with the server's administrator.")));
            button.disabled = true;
            confirm.addEventListener("change", () => {
                button.disabled = !confirm.checked;
            });
        } else {
            advice = text("p", "muted", t("Trust it only if you know it is your server's own certificate."));
        }
        button.addEventListener("click", () => {
            button.disabled = true;
            const args = { origin: cert.origin, sha256: cert.sha256 };
            if (changed) {
                args.replace = true;
            }
            Promise.resolve()
                .then(() => window.zolvane.invoke("trust_certificate", args))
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
        // The web engine trusts a certificate per host: what that means, where the user trusts.
        const scope = text(
            "p",
            "hint",
            t(
                "Zolvane accepts it for %(origin)s only; images and frames inside its pages accept it for every port of %(hostname)s.",
                { origin: String(cert.origin), hostname },
            ),
        );
        box.append(heading, note, facts, advice, row, scope, status);
        box.hidden = false;
    },
});
