// Runs first on every page of the content view and tells the application which base look the
// server's page is in, by a navigation to "zolvane-theme:<base>" that the application refuses.
// A page can say one of two names this way and nothing else.
(function () {
    "use strict";

    if (window.top !== window) {
        return;
    }
    if (location.protocol !== "http:" && location.protocol !== "https:") {
        return;
    }
    // Our own pages take their theme from the application directly.
    if (location.hostname === "app.invalid") {
        return;
    }

    let last = "";

    function report() {
        const root = document.documentElement;
        if (!root) {
            return;
        }
        const base = root.getAttribute("data-base") || root.getAttribute("data-theme") || "";
        if (base !== "moria" && base !== "shire") {
            return;
        }
        if (base === last) {
            return;
        }
        last = base;
        try {
            location.href = "zolvane-theme:" + base;
        } catch (refused) {
            // The application refuses the navigation; some engines surface that as an error.
        }
    }

    function watch() {
        const root = document.documentElement;
        if (!root) {
            return;
        }
        new MutationObserver(report).observe(root, {
            attributes: true,
            attributeFilter: ["data-theme", "data-base"],
        });
        report();
    }

    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", watch, { once: true });
    } else {
        watch();
    }
})();
