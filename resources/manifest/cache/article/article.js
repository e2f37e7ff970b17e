// The article view's page script, shared by the phone and the tablet template.
//
// The reader calls the functions of the global `article` (load, the text styles, positions, paging, media) and
// hears back through "ismgn:" navigations, which it refuses and handles ("ready" goes as a message to the web
// view where it takes them: no navigation to wait for). Every value the reader passes (paths,
// ids, captions, credits) is taken as plain data and set as text; the article file itself is untrusted: it is
// parsed inertly and only an allow-list of elements and attributes is rebuilt into the page.
(function () {
"use strict";

// ---- the bridge to the reader --------------------------------------------------------------------------------

// Plain arguments are separated by "||"; a command that carries a URL uses "|_stw_|".
function commandUrl(command, args) {
    var url = "ismgn:" + command;
    (args || []).forEach(function (a) { url += "||" + encodeURIComponent(String(a)); });
    return url;
}
function send(command, args) {
    navigate(commandUrl(command, args));
}
// At once, as a message to the web view where it takes them (it cancels the event), else as a navigation;
// never ahead of commands still waiting to go.
function sendNow(command, args) {
    var url = commandUrl(command, args);
    if (flushing || !post(url)) {
        navigate(url);
        return;
    }
    article.sent.push(url);
}
function post(url) {
    try {
        return !document.dispatchEvent(new CustomEvent("stw-message", { detail: url, cancelable: true }));
    } catch (e) {
        return false;
    }
}
function sendUrl(command, target) {
    navigate("ismgn:" + command + "|_stw_|" + encodeURIComponent(String(target)));
}
// One navigation per task: a second location change in the same task would replace the first before the
// reader sees it.
var outbox = [];
var flushing = false;
function navigate(url) {
    outbox.push(url);
    article.sent.push(url);
    if (!flushing) {
        flushing = true;
        setTimeout(flush, 0);
    }
}
function flush() {
    var url = outbox.shift();
    if (url !== undefined)
        window.location.href = url;
    if (outbox.length)
        setTimeout(flush, 16);
    else
        flushing = false;
}

// ---- reading the article file --------------------------------------------------------------------------------

// A local path (or a file URL) as a file URL; a folder (a live article's download) means its "text.html".
function fileUrl(path, isArticle) {
    var p = String(path || "");
    if (/^file:\/\//i.test(p)) {
        p = decodeURIComponent(p.replace(/^file:\/\//i, ""));
    }
    if (p.charAt(0) !== "/")
        return "";
    if (isArticle && !/\.html?$/i.test(p))
        p = p.replace(/\/+$/, "") + "/text.html";
    return "file://" + p.split("/").map(encodeURIComponent).join("/");
}

function readFile(url, done) {
    var xhr = new XMLHttpRequest();
    try {
        xhr.open("GET", url, true);
        xhr.overrideMimeType("text/html; charset=utf-8");
    } catch (e) {
        done(null);
        return;
    }
    xhr.onload = function () { done((xhr.status === 0 || xhr.status === 200) ? xhr.responseText : null); };
    xhr.onerror = function () { done(null); };
    try { xhr.send(); } catch (e) { done(null); }
}

// ---- the allow-list ------------------------------------------------------------------------------------------

var KEEP = toSet("p h1 h2 h3 h4 h5 h6 ul ol li blockquote pre code em strong b i u s del ins sub sup small mark " +
                 "abbr cite q dfn kbd samp var time a br hr figure figcaption table caption thead tbody tfoot tr " +
                 "td th img div span dl dt dd section article header footer aside address");
// Dropped with everything inside them.
var DROP = toSet("script style iframe frame frameset object embed applet form input button textarea select " +
                 "option optgroup label fieldset legend template noscript svg math link meta base title head " +
                 "audio video source track canvas map area portal dialog slot param");
var CLASSES = toSet("MGN_byline MGN_site MGN_img MGN_video MGN_message");
var IDS = toSet("MGN_header MGN_article");
var MAX_DEPTH = 64;

function toSet(words) {
    var s = Object.create(null);
    words.split(/\s+/).forEach(function (w) { if (w) s[w] = true; });
    return s;
}

// The scheme of a URL as the engine will read it (it ignores blanks and control characters inside).
function schemeOf(url) {
    var m = /^([a-z][a-z0-9+.\-]*):/i.exec(String(url).replace(/[\u0000-\u0020\u007f]+/g, ""));
    return m ? m[1].toLowerCase() : "";
}
function safeHref(v) {
    var s = schemeOf(v);
    return (s === "" || s === "http" || s === "https" || s === "mailto" || s === "tel" || s === "sms") ? v : null;
}
function safeSrc(v) {
    var s = schemeOf(v);
    if (s === "" || s === "http" || s === "https" || s === "file")
        return v;
    if (s === "data" && /^\s*data:image\/(png|jpeg|gif|webp);/i.test(v))
        return v;
    return null;
}

function cleanAttributes(from, to, tag, seenIds) {
    for (var i = 0; i < from.attributes.length; ++i) {
        var name = from.attributes[i].name.toLowerCase();
        var value = from.attributes[i].value;
        var keep = null;
        if (name === "title" || name === "alt" && tag === "img")
            keep = value.slice(0, 500);
        else if (name === "dir")
            keep = /^(ltr|rtl|auto)$/i.test(value) ? value : null;
        else if (name === "lang")
            keep = /^[a-z]{1,8}(-[a-z0-9]{1,8})*$/i.test(value) ? value : null;
        else if (name === "id")
            keep = IDS[value] && !seenIds[value] ? (seenIds[value] = true, value) : null;
        else if (name === "class")
            keep = value.split(/\s+/).filter(function (c) { return CLASSES[c]; }).join(" ") || null;
        else if (name === "href" && tag === "a")
            keep = safeHref(value);
        else if (name === "src" && tag === "img")
            keep = safeSrc(value);
        else if ((name === "width" || name === "height") && tag === "img")
            keep = /^\d{1,5}$/.test(value) ? value : null;
        else if ((name === "colspan" || name === "rowspan") && (tag === "td" || tag === "th"))
            keep = /^\d{1,3}$/.test(value) ? value : null;
        else if (name === "start" && tag === "ol")
            keep = /^-?\d{1,9}$/.test(value) ? value : null;
        else if (name === "reversed" && tag === "ol")
            keep = "";
        else if (name === "datetime" && tag === "time")
            keep = value.slice(0, 64);
        else if ((name === "data-image-id" || name === "data-video-id") && tag === "div")
            keep = /^\d{1,12}$/.test(value) ? value : null;
        else if (name === "data-stwa" && tag === "div")
            keep = value.slice(0, 4000);
        if (keep !== null)
            to.setAttribute(name, keep);
    }
}

// Elements whose text keeps its words whole (see `hyphenateText`).
var WHOLE = toSet("a pre code h1 h2 h3 h4 h5 h6 table");
function keepsWordsWhole(el, tag) {
    return WHOLE[tag] || el.id === "MGN_header" || el.classList.contains("MGN_byline") || el.classList.contains("MGN_site");
}

// `whole`: the text goes in as it is (inside an element that keeps its words whole), else hyphenated.
function cleanChildren(from, to, depth, seenIds, whole) {
    for (var n = from.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 3) {
            to.appendChild(document.createTextNode(whole ? n.data : hyphenateText(n.data)));
        } else if (n.nodeType === 1) {
            var tag = n.localName.toLowerCase();
            if (DROP[tag] || n.namespaceURI !== "http://www.w3.org/1999/xhtml")
                continue;
            if (!KEEP[tag] || depth >= MAX_DEPTH) {
                cleanChildren(n, to, depth + 1, seenIds, whole); // unknown wrappers give up their content
                continue;
            }
            var el = document.createElement(tag);
            cleanAttributes(n, el, tag, seenIds);
            if (tag === "img" && !el.hasAttribute("src"))
                continue;
            cleanChildren(n, el, depth + 1, seenIds, whole || keepsWordsWhole(el, tag));
            to.appendChild(el);
        }
    }
}

// The article markup as a fragment of this document holding only allowed elements and attributes, its running
// text hyphenated as it is built.
function sanitize(markup) {
    var doc = new DOMParser().parseFromString(String(markup), "text/html");
    var out = document.createDocumentFragment();
    cleanChildren(doc.body, out, 0, Object.create(null), false);
    return out;
}

// Soft hyphens in long words of the running text, so justified lines on a narrow screen do not open wide
// gaps (the engine has no hyphenation dictionaries here). A plain syllable rule: break between two consonants
// that stand between vowels, never splitting the common pairs, with at least three letters on each side. It
// does not depend on the text styles, so positions in the text stay the same across style changes. Links,
// code, headings, tables and the article's header keep their words whole.
var VOWEL = /[aeiouy\u00e0-\u00ff]/i;
var PAIRS = toSet("th ch sh ph gh wh ck qu wr kn gn ng bl cl fl gl pl br cr dr fr gr pr tr");
// VOWEL's answer for each character of the words hyphenated (all below U+0100), read once.
var VOWEL_CODES = (function () {
    var v = [];
    for (var c = 0; c < 256; ++c)
        v.push(VOWEL.test(String.fromCharCode(c)));
    return v;
})();
function isVowel(code) {
    return code < 256 ? VOWEL_CODES[code] : VOWEL.test(String.fromCharCode(code));
}
function hyphenateWord(word) {
    var n = word.length;
    if (n < 8)
        return word;
    var out = "", from = 0;
    // Three letters at least before each break and after it, and between two breaks.
    for (var i = 3; i <= n - 3; ++i) {
        if (i - from >= 3 && isVowel(word.charCodeAt(i - 2)) && !isVowel(word.charCodeAt(i - 1)) &&
            !isVowel(word.charCodeAt(i)) && isVowel(word.charCodeAt(i + 1)) && !PAIRS[word.substr(i - 1, 2).toLowerCase()]) {
            out += word.slice(from, i) + "\u00ad";
            from = i;
        }
    }
    return from === 0 ? word : out + word.slice(from);
}
function hyphenateText(text) {
    return text.replace(/[A-Za-z\u00c0-\u00ff]{8,}/g, hyphenateWord);
}

// ---- styles --------------------------------------------------------------------------------------------------

var THEMES = ["MGN_light", "MGN_dark", "MGN_sepia"];

function clampInt(v, lo, hi, fallback) {
    var n = parseInt(v, 10);
    if (isNaN(n))
        return fallback;
    return Math.max(lo, Math.min(hi, n));
}

function applyStyles() {
    var root = document.documentElement;
    var s = state;
    var px = s.fontSize * (s.tablet ? 1.25 : 1.06);
    // Tighter leading as the type grows; the serif's larger x-height wants a touch less.
    var lead = Math.max(1.32, Math.min(1.62, 1.62 - (px - 17) * 0.0095)) - (s.fontType === 1 ? 0.03 : 0);
    root.style.setProperty("--mgn-font-size", px.toFixed(2) + "px");
    root.style.setProperty("--mgn-line-height", lead.toFixed(3));
    root.style.setProperty("--mgn-hairline", (s.scale >= 2 ? 0.5 : 1) + "px");
    root.classList.toggle("MGN_tablet", s.tablet);
    root.classList.toggle("MGN_serif", s.fontType === 1);
    root.classList.toggle("MGN_sans", s.fontType !== 1);
    root.classList.toggle("MGN_justify", s.textAlign === 0);
    root.classList.toggle("MGN_left", s.textAlign !== 0);
    THEMES.forEach(function (t, i) { root.classList.toggle(t, s.theme === i); });
    root.classList.toggle("MGN_fullscreen", s.fullscreen);
    root.classList.toggle("MGN_huge", px > 30);
}

// ---- positions -----------------------------------------------------------------------------------------------

function container() { return document.getElementById("MGN_container"); }

// The article's own text, in order; the captions and video cards the page adds are not part of it, so a
// position means the same text before and after the media arrive.
function textWalker() {
    return document.createTreeWalker(container(), NodeFilter.SHOW_TEXT, {
        acceptNode: function (t) {
            var p = t.parentNode;
            return p && p.closest && p.closest(".MGN_img, .MGN_video") ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
        }
    });
}

// The character offset of (text node, offset) in the article's text.
function charOffset(node, offset) {
    var w = textWalker(), total = 0, t;
    while ((t = w.nextNode())) {
        if (t === node)
            return total + offset;
        total += t.data.length;
    }
    return -1;
}

// The text node and offset of a character offset (clamped to the text).
function nodeAt(ch) {
    var w = textWalker(), t, last = null;
    while ((t = w.nextNode())) {
        if (ch < t.data.length && /\S/.test(t.data))
            return { node: t, offset: Math.max(0, ch) };
        ch -= t.data.length;
        last = t;
    }
    return last ? { node: last, offset: last.data.length } : null;
}

// The box of one character, in viewport coordinates.
function charRect(pos) {
    var r = document.createRange();
    var end = Math.min(pos.node.data.length, pos.offset + 1);
    r.setStart(pos.node, Math.min(pos.offset, end));
    r.setEnd(pos.node, end);
    var rects = r.getClientRects();
    return rects.length ? rects[0] : r.getBoundingClientRect();
}

// The area that shows the text now: the window in scroll mode, the current page while paging. While paging
// it is measured from the pages' own box, which moves with them, so a page turn still under way does not
// change the answer.
function viewBox() {
    if (state.paging) {
        var content = pagesEl().getBoundingClientRect();
        var left = content.left + state.page * pageStride();
        return { left: left, top: content.top, right: left + pageStride(), bottom: content.bottom };
    }
    return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
}

// The first character whose line reaches into the view, and how far that line's top is from the view's top.
function captureAnchor() {
    var box = viewBox();
    var w = textWalker(), t;
    var range = document.createRange();
    while ((t = w.nextNode())) {
        if (!/\S/.test(t.data))
            continue;
        range.selectNodeContents(t);
        var rects = range.getClientRects();
        for (var i = 0; i < rects.length; ++i) {
            var rc = rects[i];
            if (rc.height > 0 && reached(rc, box))
                return anchorInNode(t, box);
        }
    }
    return null;
}

// Whether a box lies at or after the start of the view, in reading order: below the view's top while
// scrolling, on the current page or a later one while paging.
function reached(r, box) {
    return state.paging ? r.right > box.left + 1 : r.bottom > box.top + 1;
}

// Within text node t (part of which reaches the view), the first character that reaches it.
function anchorInNode(t, box) {
    var lo = 0, hi = t.data.length - 1;
    while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (reached(charRect({ node: t, offset: mid }), box))
            hi = mid;
        else
            lo = mid + 1;
    }
    var rect = charRect({ node: t, offset: lo });
    return { ch: charOffset(t, lo), delta: rect.top - box.top, height: rect.height };
}

function restoreAnchor(anchor) {
    if (!anchor || anchor.ch < 0)
        return;
    var pos = nodeAt(anchor.ch);
    if (!pos)
        return;
    if (state.paging) {
        showPage(pageOf(pos), false);
        return;
    }
    var r = charRect(pos);
    // After a change of size a line cut by the top of the view stays cut by the same share of its height (so
    // it is still the first line); otherwise the line keeps its distance from the top.
    var delta = anchor.delta;
    if (delta < 0 && anchor.height > 0 && Math.abs(r.height - anchor.height) > 0.5)
        delta = Math.max(delta / anchor.height, -0.85) * r.height;
    window.scrollTo(0, Math.max(0, window.scrollY + r.top - delta));
}

// Runs a change of layout with the reading position kept on the same text.
function keepingPosition(change) {
    var anchor = state.ready ? captureAnchor() : null;
    change();
    if (state.paging)
        layoutPages();
    restoreAnchor(anchor);
}

// ---- paging --------------------------------------------------------------------------------------------------

function pagesEl() { return document.getElementById("MGN_pages"); }
function pageHeight() {
    var h = state.maxViewHeight > 0 ? Math.min(state.maxViewHeight, window.innerHeight) : window.innerHeight;
    return Math.max(100, Math.floor(h));
}
function pageStride() { return window.innerWidth; }

function layoutPages() {
    var el = pagesEl();
    var root = document.documentElement;
    root.style.setProperty("--mgn-page-height", pageHeight() + "px");
    el.style.transition = "none";
    el.style.transform = "none";
    var stride = pageStride();
    state.pages = Math.max(1, Math.round((el.scrollWidth + (stride - el.clientWidth)) / stride));
    state.page = Math.min(state.page, state.pages - 1);
    place(false);
}

function place(animated) {
    var el = pagesEl();
    el.style.transition = animated ? "transform 0.28s cubic-bezier(0.2, 0.7, 0.3, 1)" : "none";
    el.style.transform = "translate3d(" + (-state.page * pageStride()) + "px, 0, 0)";
}

// The page that shows a text position.
function pageOf(pos) {
    var r = charRect(pos);
    var left = pagesEl().getBoundingClientRect().left;
    return Math.max(0, Math.min(state.pages - 1, Math.floor((r.left - left + 1) / pageStride())));
}

function showPage(n, animated) {
    state.page = Math.max(0, Math.min(state.pages - 1, n));
    place(animated);
}

// Waits for the reader's answer (a callback of the page's object), or goes on without it after a while: a
// reader that never answers must not leave the page stuck.
function afterAnswer(name, then) {
    var done = false;
    var go = function () {
        if (done)
            return;
        done = true;
        waiting[name] = null;
        then();
    };
    waiting[name] = go;
    setTimeout(go, 400);
}
var waiting = Object.create(null);

function enterPaging() {
    if (state.paging || state.switching || !state.ready)
        return;
    state.switching = true;
    var anchor = captureAnchor();
    send("FREEZE");
    afterAnswer("didFreeze", function () {
        window.scrollTo(0, 0);
        state.paging = true;
        state.page = 0;
        document.documentElement.classList.add("MGN_paging");
        layoutPages();
        restoreAnchor(anchor);
        send("PAGINATION", ["true"]);
        send("PAGETOREALTOP");
        afterAnswer("didPageToRealTop", function () {
            state.switching = false;
            send("UNFREEZE");
        });
    });
}

function leavePaging(toTop) {
    if (!state.paging || state.switching)
        return;
    var anchor = toTop ? null : captureAnchor();
    state.paging = false;
    var el = pagesEl();
    el.style.transition = "none";
    el.style.transform = "";
    document.documentElement.classList.remove("MGN_paging");
    if (anchor)
        restoreAnchor(anchor);
    else
        window.scrollTo(0, 0);
    send("PAGINATION", ["false"]);
}

// ---- media ---------------------------------------------------------------------------------------------------

function slotFor(cls, attr, id) {
    var all = container().querySelectorAll("div." + cls);
    for (var i = 0; i < all.length; ++i)
        if (all[i].getAttribute(attr) === id)
            return all[i];
    return null;
}

function linkAround(el) {
    var a = el.closest ? el.closest("a[href]") : null;
    return a && container().contains(a) ? a : null;
}

function putImage(slot, id, img, caption, credit) {
    var figure = document.createElement("figure");
    figure.className = "MGN_figure";
    figure.setAttribute("data-image-id", id);
    figure.appendChild(img);
    if (caption || credit) {
        var cap = document.createElement("figcaption");
        if (caption) {
            var c = document.createElement("span");
            c.className = "MGN_caption";
            c.textContent = caption;
            cap.appendChild(c);
        }
        if (credit) {
            var k = document.createElement("span");
            k.className = "MGN_credit";
            k.textContent = credit;
            cap.appendChild(k);
        }
        figure.appendChild(cap);
    }
    keepingPosition(function () {
        while (slot.firstChild)
            slot.removeChild(slot.firstChild);
        slot.appendChild(figure);
        slot.classList.add("MGN_loaded");
    });
}

// ---- taps ----------------------------------------------------------------------------------------------------

function onClick(e) {
    if (!state.ready)
        return;
    var target = e.target;
    var figure = target.closest ? target.closest(".MGN_figure") : null;
    if (figure && container().contains(figure)) {
        e.preventDefault();
        var id = figure.getAttribute("data-image-id");
        var a = linkAround(figure);
        if (a)
            send("LINKIMG", [id, a.getAttribute("href")]); // the reader resolves it against the article's address
        else
            send("IMG", [id]);
        return;
    }
    var link = target.closest ? target.closest("a[href]") : null;
    if (link) {
        var scheme = schemeOf(link.getAttribute("href"));
        if (scheme === "mailto" || scheme === "tel" || scheme === "sms") {
            e.preventDefault();
            sendUrl("FORCEBROWSER", link.href); // the system opens these outside the app
        }
        return; // other links go through the reader's own link rules
    }
    if (target.closest && target.closest("button, video, .MGN_videoCard, pre, table"))
        return;
    var sel = window.getSelection();
    if (sel && !sel.isCollapsed)
        return;
    send("TOGGLEFULLSCREEN");
}

// ---- the publisher's message ---------------------------------------------------------------------------------

function checkMessage() {
    var m = state.message;
    if (!m || state.messageSeen || !state.ready)
        return;
    var r = m.getBoundingClientRect();
    var box = viewBox();
    if (r.bottom > box.top && r.top < box.bottom && r.right > box.left && r.left < box.right) {
        state.messageSeen = true;
        send("PMV");
    }
}

// ---- the page's state and entry points -----------------------------------------------------------------------

var state = {
    fontSize: 15, fontType: 1, textAlign: 0, theme: 0, scale: 1, tablet: false, fullscreen: false,
    maxViewHeight: 0, paging: false, switching: false, page: 0, pages: 1,
    loading: false, ready: false, lastToast: 0, message: null, messageSeen: false, saved: null, generation: 0
};

function buildFooter() {
    var footer = document.getElementById("MGN_footer");
    footer.hidden = false;
}

// jQuery, for the reader's own scripts (the title of an unsaved article when sharing): the article does not
// use it, so it comes after the article has said it is ready, and its parsing never holds up the first paint.
function loadJQuery() {
    if (window.jQuery || document.getElementById("MGN_jquery"))
        return;
    var script = document.createElement("script");
    script.id = "MGN_jquery";
    script.src = "js/jquery.min.js";
    document.head.appendChild(script);
}

function finishLoad(generation, markup) {
    if (generation !== state.generation)
        return;
    var c = container();
    while (c.firstChild)
        c.removeChild(c.firstChild);
    if (markup === null || !/\S/.test(markup)) {
        state.loading = false;
        send("ERROR");
        return;
    }
    c.appendChild(sanitize(markup));
    if (!c.querySelector("#MGN_header h1") && !/\S/.test(c.textContent)) {
        state.loading = false;
        send("ERROR");
        return;
    }
    var message = c.querySelector("div.MGN_message[data-stwa]");
    state.message = message;
    buildFooter();
    void document.body.offsetHeight; // lay out, so the fonts the text uses are asked for
    // Ready once those fonts are in, without waiting for a frame: the text is laid out, so positions can be
    // read and restored now, and the reader hears it while the engine draws the first frame (a page that gets no
    // frames, being hidden, says it too). Fonts the system has are in once laid out; only a font still loading
    // is waited for (the promise of fonts being ready also waits for the document to finish parsing, which the
    // article handed over before that need not).
    function ready() {
        if (generation !== state.generation)
            return;
        state.loading = false;
        state.ready = true;
        if (message)
            sendNow("READY", [message.getAttribute("data-stwa")]);
        else
            sendNow("READY");
        // After the first frame with the text is drawn (the task after that frame's callbacks).
        requestAnimationFrame(function () { setTimeout(loadJQuery, 0); });
        if (state.pendingRestore)
            article.scrollToNodeIndex.apply(article, state.pendingRestore);
    }
    if (document.fonts.status === "loaded")
        ready();
    else
        document.fonts.ready.then(ready);
}

// A new load with its styles: its generation (the answers of earlier loads are dropped).
function begin(fontSize, fontType, textAlign, theme, scale, isTablet) {
    state.tablet = !!Number(isTablet) || document.documentElement.classList.contains("MGN_tablet");
    state.fontSize = clampInt(fontSize, 8, state.tablet ? 55 : 45, state.tablet ? 16 : 15);
    state.fontType = clampInt(fontType, 0, 1, 1);
    state.textAlign = clampInt(textAlign, 0, 1, 0);
    state.theme = clampInt(theme, 0, 2, 0);
    state.scale = Number(scale) > 0 ? Number(scale) : 1;
    state.ready = false;
    state.loading = true;
    state.pendingRestore = null;
    state.messageSeen = false;
    var generation = ++state.generation;
    applyStyles();
    return generation;
}

var article = {
    sent: [], // every command sent, for the harness

    // The article file at `path`, read by the page.
    load: function (path, fontSize, fontType, textAlign, theme, scale, isTablet) {
        var generation = begin(fontSize, fontType, textAlign, theme, scale, isTablet);
        var url = fileUrl(path, true);
        if (!url) {
            finishLoad(generation, null);
            return;
        }
        readFile(url, function (text) { finishLoad(generation, text); });
    },

    // The article file's text as the reader read it (null: it could not be read). It is parsed inertly like
    // a file the page reads itself.
    loadMarkup: function (markup, fontSize, fontType, textAlign, theme, scale, isTablet) {
        var generation = begin(fontSize, fontType, textAlign, theme, scale, isTablet);
        finishLoad(generation, typeof markup === "string" ? markup : null);
    },

    changedFullscreen: function (on) {
        var f = on === true || on === "true" || on === 1;
        if (f === state.fullscreen)
            return;
        keepingPosition(function () {
            state.fullscreen = f;
            applyStyles();
        });
    },

    updateMaxViewHeight: function (h) {
        var v = parseFloat(h);
        if (!(v > 0))
            return;
        keepingPosition(function () { state.maxViewHeight = v; });
    },

    setPageMode: function (on) {
        if (on === true || on === "true")
            enterPaging();
        else
            leavePaging(false);
    },

    scrollStarted: function () { checkMessage(); },
    tryTocheckForMessageView: function () { checkMessage(); },

    loadImage: function (id, path, caption, credit) {
        id = String(id);
        var slot = slotFor("MGN_img", "data-image-id", id);
        var src = /^https?:/i.test(String(path)) ? String(path) : fileUrl(path, false);
        if (!slot || !src)
            return;
        var img = new Image();
        img.alt = "";
        img.className = "MGN_image";
        img.onload = function () {
            if (slot.isConnected)
                putImage(slot, id, img, caption ? String(caption) : "", credit ? String(credit) : "");
        };
        img.src = src;
    },

    loadVideo: function (id, src, type, vid) {
        id = String(id);
        var slot = slotFor("MGN_video", "data-video-id", id);
        if (!slot)
            return;
        var t = parseInt(type, 10);
        var v = String(vid || "");
        var watch = null;
        if (t === 1 && /^[A-Za-z0-9_-]{1,64}$/.test(v))
            watch = "https://www.youtube.com/watch?v=" + v;
        else if (t === 2 && /^\d{1,20}$/.test(v))
            watch = "https://vimeo.com/" + v;
        var source = safeSrc(String(src || ""));
        keepingPosition(function () {
            while (slot.firstChild)
                slot.removeChild(slot.firstChild);
            if (watch || !source || schemeOf(source) === "data") {
                var card = document.createElement("button");
                card.type = "button";
                card.className = "MGN_videoCard";
                card.textContent = "Play video";
                var target = watch || source;
                if (!target)
                    return;
                card.addEventListener("click", function (e) {
                    e.preventDefault();
                    sendUrl("FORCEWEB", target);
                });
                slot.appendChild(card);
            } else {
                var video = document.createElement("video");
                video.controls = true;
                video.preload = "metadata";
                video.setAttribute("playsinline", "");
                video.src = schemeOf(source) === "" ? fileUrl(source, false) : source;
                slot.appendChild(video);
            }
        });
    },

    didFreeze: function () { if (waiting.didFreeze) waiting.didFreeze(); },
    didPageToRealTop: function () { if (waiting.didPageToRealTop) waiting.didPageToRealTop(); },

    scrollToNodeIndex: function (section, page, node) {
        if (!state.ready) {
            state.pendingRestore = [section, page, node];
            return;
        }
        state.pendingRestore = null;
        var n = parseInt(node, 10);
        if (!(n > 0)) {
            if (state.paging)
                showPage(0, false);
            else
                window.scrollTo(0, 0);
            return;
        }
        restoreAnchor({ ch: n - 1, delta: 0 });
    },

    isElementAtPointScrollable: function (x, y) {
        var el = document.elementFromPoint(Number(x) || 0, Number(y) || 0);
        for (; el && el !== document.body; el = el.parentElement) {
            var ox = getComputedStyle(el).overflowX;
            if ((ox === "auto" || ox === "scroll") && el.scrollWidth > el.clientWidth + 1)
                return true;
        }
        return false;
    },

    swipedLeft: function () {
        if (!state.ready)
            return;
        if (!state.paging) {
            enterPaging(); // the swipe hands the article over to pages, starting where the reader is
            return;
        }
        if (state.page + 1 >= state.pages) {
            var now = Date.now();
            if (now - state.lastToast > 1500) { // one notice for a run of swipes
                state.lastToast = now;
                send("TOAST", ["End of article"]);
            }
            return;
        }
        showPage(state.page + 1, true);
        checkMessage();
    },

    swipedRight: function () {
        if (!state.ready || !state.paging)
            return;
        if (state.page === 0) {
            leavePaging(true);
            return;
        }
        showPage(state.page - 1, true);
        checkMessage();
    },

    saveScroll: function () {
        state.saved = state.ready ? captureAnchor() : null;
        return "";
    },

    // "H|V|Y|node|x|page": document height, viewport height, offset, the position's text index (0 at the
    // top), the line's distance from the top of the view (not read by the reader) and the page number.
    getPosition: function () {
        var anchor = state.saved || (state.ready ? captureAnchor() : null);
        state.saved = null;
        var V, H, Y, page;
        if (state.paging) {
            V = pageHeight();
            H = V * state.pages;
            Y = V * state.page;
            page = state.page + 1;
        } else {
            V = window.innerHeight;
            H = Math.max(document.documentElement.scrollHeight, V);
            Y = Math.round(window.scrollY);
            page = 1;
        }
        var atTop = state.paging ? state.page === 0 : Y <= 0;
        var node = (!anchor || atTop) ? 0 : anchor.ch + 1;
        var x = anchor ? Math.round(anchor.delta) : 0;
        return [H, V, Y, node, x, page].join("|");
    },

    newFontSize: function (n) {
        var v = clampInt(n, 8, state.tablet ? 55 : 45, state.fontSize);
        if (v === state.fontSize)
            return;
        keepingPosition(function () { state.fontSize = v; applyStyles(); });
    },
    newFontType: function (n) {
        var v = clampInt(n, 0, 1, state.fontType);
        keepingPosition(function () { state.fontType = v; applyStyles(); });
    },
    newTextAlign: function (n) {
        var v = clampInt(n, 0, 1, state.textAlign);
        keepingPosition(function () { state.textAlign = v; applyStyles(); });
    },
    newTextStyle: function (n) {
        state.theme = clampInt(n, 0, 2, 0);
        applyStyles(); // colours only: nothing moves
    },

    // For the harness and the reader's tests: the state the page is in.
    state: function () {
        return JSON.stringify({ ready: state.ready, paging: state.paging, page: state.page, pages: state.pages,
                                fontSize: state.fontSize, fontType: state.fontType, textAlign: state.textAlign,
                                theme: state.theme, maxViewHeight: state.maxViewHeight });
    },
    topTextIndex: function () {
        var a = state.ready ? captureAnchor() : null;
        return a ? a.ch : -1;
    }
};

window.article = article;

document.addEventListener("click", onClick);
window.addEventListener("scroll", function () { if (!state.paging) checkMessage(); }, { passive: true });
window.addEventListener("resize", function () {
    if (state.paging)
        keepingPosition(function () {});
});
document.addEventListener("DOMContentLoaded", function () {
    document.getElementById("MGN_viewOriginal").addEventListener("click", function (e) {
        e.preventDefault();
        send("WEB");
    });
    document.getElementById("MGN_login").addEventListener("click", function (e) {
        e.preventDefault();
        send("LOGIN");
    });
});
// The reader hands the article over as soon as the document is in; a start that came before this script ran
// waited for it.
if (typeof window.articleStart === "function") {
    var start = window.articleStart;
    window.articleStart = null;
    start();
}
})();
