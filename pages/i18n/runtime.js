// The language is chosen once: the system's language when the table has it, else English,
// whose texts are the keys themselves.
const ZOLVANE_LANG = (() => {
    const code = String(navigator.language || "").slice(0, 2).toLowerCase();
    return Object.hasOwn(ZOLVANE_I18N, code) ? code : "en";
})();

document.documentElement.lang = ZOLVANE_LANG;

// Markup text may be spread over lines; keys are single-spaced.
function foldWhiteSpace(text) {
    return String(text).replace(/[ \t\n\r\f]+/g, " ").replace(/^ | $/g, "");
}

// Translates an English text and fills its %(name)s fields in one pass, so a value that
// itself looks like a field is never expanded; a field without a value stays as it is.
function t(text, fields) {
    const key = foldWhiteSpace(text);
    const table = ZOLVANE_LANG === "en" ? {} : ZOLVANE_I18N[ZOLVANE_LANG];
    const result = Object.hasOwn(table, key) ? table[key] : key;
    if (fields === undefined || fields === null) {
        return result;
    }
    return result.replace(/%\(([A-Za-z0-9_]+)\)s/g, (pattern, name) =>
        Object.hasOwn(fields, name) ? String(fields[name]) : pattern,
    );
}

function translatePage() {
    for (const element of document.querySelectorAll("[data-i18n]")) {
        element.textContent = t(element.textContent);
    }
    for (const attribute of ["title", "aria-label", "placeholder"]) {
        for (const element of document.querySelectorAll(`[data-i18n-${attribute}]`)) {
            if (element.hasAttribute(attribute)) {
                element.setAttribute(attribute, t(element.getAttribute(attribute)));
            }
        }
    }
}

if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", translatePage, { once: true });
} else {
    translatePage();
}
