// The video view's page script. The reader calls `player.loadVideos(videosJSON, false, height)` once the page
// has loaded, `player.kill()` to stop it and `player.frameChanged()` when its frame changed. A video that cannot
// be shown or played sends "ismgn:VIDEOLOADERROR". The videos come as JSON text and every value is checked and
// set as a property, never as markup.
(function () {
"use strict";

var state = { height: 0, video: null, element: null, failed: false };

function fail() {
    if (state.failed)
        return;
    state.failed = true;
    // The reader lays its error page over this one, which shows through it: the broken player goes.
    document.getElementById("MGN_player").style.visibility = "hidden";
    player.sent.push("ismgn:VIDEOLOADERROR");
    window.location.href = "ismgn:VIDEOLOADERROR";
}

function schemeOf(url) {
    var m = /^([a-z][a-z0-9+.\-]*):/i.exec(String(url).replace(/[\u0000-\u0020\u007f]+/g, ""));
    return m ? m[1].toLowerCase() : "";
}

// The player for one video: an embedded service player for the two services (type 1 and 2, by their video
// id), else the file itself in a video element.
function build(v) {
    var type = parseInt(v.type, 10);
    var vid = String(v.vid === undefined || v.vid === null ? "" : v.vid);
    var frame = null;
    if (type === 1 && /^[A-Za-z0-9_-]{1,64}$/.test(vid))
        frame = "https://www.youtube.com/embed/" + vid + "?playsinline=1";
    else if (type === 2 && /^\d{1,20}$/.test(vid))
        frame = "https://player.vimeo.com/video/" + vid;
    if (frame) {
        var f = document.createElement("iframe");
        f.setAttribute("sandbox", "allow-scripts allow-same-origin allow-presentation");
        f.setAttribute("allow", "autoplay; encrypted-media");
        f.src = frame;
        return f;
    }
    var src = String(v.src || "");
    var scheme = schemeOf(src);
    if (scheme !== "http" && scheme !== "https" && scheme !== "file")
        return null;
    var video = document.createElement("video");
    video.controls = true;
    video.preload = "metadata";
    video.setAttribute("playsinline", "");
    video.addEventListener("error", fail);
    video.src = src;
    return video;
}

function size() {
    var el = state.element;
    if (!el)
        return;
    var w = window.innerWidth;
    var h = state.height > 0 ? state.height : Math.max(200, Math.round(w * 9 / 16));
    var vw = Math.min(w, Math.round(h * 16 / 9));
    var vh = Math.round(vw * 9 / 16);
    var box = document.getElementById("MGN_player");
    box.style.height = h + "px";
    el.style.width = vw + "px";
    el.style.height = vh + "px";
}

var player = {
    sent: [],

    loadVideos: function (json, autoplay, height) {
        player.kill();
        state.failed = false;
        document.getElementById("MGN_player").style.visibility = "";
        state.height = Number(height) > 0 ? Number(height) : 0;
        var videos;
        try {
            videos = JSON.parse(String(json));
        } catch (e) {
            fail();
            return;
        }
        var list = [];
        if (videos && typeof videos === "object")
            Object.keys(videos).forEach(function (k) {
                if (videos[k] && typeof videos[k] === "object")
                    list.push(videos[k]);
            });
        list.sort(function (a, b) { return (parseInt(a.video_id, 10) || 0) - (parseInt(b.video_id, 10) || 0); });
        var el = null;
        for (var i = 0; i < list.length && !el; ++i)
            el = build(list[i]);
        if (!el) {
            fail();
            return;
        }
        state.element = el;
        document.getElementById("MGN_player").appendChild(el);
        size();
        if (autoplay === true && el.play)
            el.play().catch(function () {});
    },

    kill: function () {
        var el = state.element;
        state.element = null;
        if (!el)
            return;
        if (el.pause) {
            el.pause();
            el.removeAttribute("src");
            el.load();
        }
        if (el.parentNode)
            el.parentNode.removeChild(el);
    },

    frameChanged: function () { size(); }
};

window.player = player;
window.addEventListener("resize", size);
})();
