// The theme switch of our own pages. tokens.css paints Moria on a bare root, so a page is
// right before the first status arrives; Shire is chosen through the two root attributes.
"use strict";

window.zolvaneTheme = Object.freeze({
    apply(name) {
        // Custom theme ids and missing names change nothing: only the two bases are ours.
        if (name !== "moria" && name !== "shire") {
            return;
        }
        const root = document.documentElement;
        if (root.getAttribute("data-theme") === name) {
            return;
        }
        root.setAttribute("data-theme", name);
        root.setAttribute("data-base", name);
    },
});
