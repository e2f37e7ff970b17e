// The offline help page, a page of the list web app: it talks to its host through the web-app command bridge
// (commands queued here, drained by the host after an "x-mgn-cmd:signal"). "Close" closes the page; the button
// opens the download settings.
(function () {
"use strict";

// The settings page that holds the download choices.
var DOWNLOAD_SETTINGS = { name: "options-mobile.html", options: { page: "config/settings/downloads.json" } };

var queue = [];
function command(method, args) {
    queue.push({ method: method, args: args || [] });
    window.location.href = "x-mgn-cmd:signal";
}

window.app = {
    _drainQueue: function () {
        var text = JSON.stringify(queue);
        queue = [];
        return text;
    },
    _performCallback: function () {},
    applyDelegateInvocation: function () {},
    postNotification: function (name, object) {
        if (name !== "appStyleChanged")
            return;
        var style = 0;
        try { style = JSON.parse(object).style; } catch (e) { style = 0; }
        document.documentElement.classList.toggle("dark", style === 1);
    },
    closePage: function () {},
    loadImage: function () {}
};
window.boot = {
    finishStart: function () { command("pageIsReady", []); },
    updateAppFrame: function () {}
};
window.lifecycle = {
    onWillResume: function () {}, onDidResume: function () {}, onWillPause: function () {}, onDidPause: function () {}
};

document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("close").addEventListener("click", function () { command("closePage", []); });
    document.getElementById("settings").addEventListener("click", function () {
        command("showPage", [DOWNLOAD_SETTINGS.name, { type: "navigation" }, DOWNLOAD_SETTINGS.options]);
    });
});
// Asks the host for its bootstrap once the page has finished loading.
window.addEventListener("load", function () { window.location.href = "x-mgn-cmd:boot"; });
})();
