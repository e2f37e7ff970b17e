// The list page ("queue"): the saved items from the list database (and the archive from the server), with
// thumbnails, tags, favourites, search, filters, infinite scrolling, row actions and bulk edit. The native host
// calls the `queue` functions below; everything else goes through the bridge (js/app.js).
//
// Every value that comes from the list or the server is set as text (textContent, attributes), never as markup.
(function () {
  "use strict";

  var PAGE_SIZE = 25;
  var FAVORITES_PAGE = 200; // the local query has no favourites filter: favourites are picked from larger pages
  var THUMB = 76; // thumbnail edge in points

  var state = { view: "list", contentType: "", tag: "", sort: "newest", search: "" };
  var items = new Map(); // row key -> item dictionary
  var order = []; // row keys in display order
  var offset = 0;
  var exhausted = false;
  var loading = false;
  var generation = 0; // bumped whenever the list is reset, so late answers for an old query are dropped
  var editing = false;
  var selected = new Set();
  var online = true;
  var fetching = false;
  var formFactor = "phone";
  var theme = "light";
  // Thumbnails the host made, by request id. A request id names the item's image, so a row drawn again (after a
  // sync or a new query) shows a thumbnail made for an earlier drawing, and a late answer reaches the new row.
  var thumbnails = {};
  var openTray = null;
  var undo = null;
  var searchTimer = null;
  var refreshTimer = null;
  var downloading = new Set(); // row keys of the items being downloaded now
  var serverRequest = null; // the archive call under way, so a new query can abort it
  var SORTS = [["newest", "Newest"], ["oldest", "Oldest"], ["title", "Title"], ["site", "Site"]];
  var lastError = "";
  var afterFirstRows = null; // what waits for the first rows at start (run once, when their first page is in)

  function $id(id) { return document.getElementById(id); }
  function now() { return Math.floor(Date.now() / 1000); }
  function str(value) { return value === undefined || value === null ? "" : String(value); }
  function isObject(value) { return value !== null && typeof value === "object" && !Array.isArray(value); }

  // ---- Items --------------------------------------------------------------------------------------------

  // A row's key: the local id, or the server's for an archive row (kept when the device later names its local id).
  function keyOf(item) { return str(item._key) || str(item.unique_id) || str(item.item_id); }
  function urlOf(item) { return str(item.url || item.resolved_url || item.given_url); }
  function titleOf(item) {
    var title = str(item.title || item.resolved_title || item.given_title).trim();
    return title || urlOf(item) || "Untitled";
  }
  function domainOf(item) {
    var domain = str(item.domain);
    if (!domain) {
      try { domain = new URL(urlOf(item)).hostname; } catch (e) { domain = ""; }
    }
    return domain.replace(/^www\./, "");
  }
  function tagsOf(item) {
    var tags = item.tags;
    if (Array.isArray(tags)) return tags.map(str).filter(Boolean);
    if (isObject(tags)) return Object.keys(tags).filter(Boolean).sort(function (a, b) { return a.localeCompare(b); });
    return [];
  }
  function isFavorite(item) { return Number(item.favorite) === 1; }
  function imageOf(item) {
    if (!isObject(item.images)) return null;
    var keys = Object.keys(item.images).sort(function (a, b) { return Number(a) - Number(b); });
    for (var i = 0; i < keys.length; i++) {
      var image = item.images[keys[i]];
      if (isObject(image) && /^https?:\/\//i.test(str(image.src))) return image;
    }
    return null;
  }
  function isDownloaded(item) { return Number(item.offline_text) === 1 || Number(item.offline_web) === 1; }
  // Older dates read as "Mar 4", in the device's time zone (as the "en" date format writes them; formatted here:
  // a locale formatter costs more to make than a whole row).
  var MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  function timeText(seconds) {
    seconds = Number(seconds);
    if (!seconds) return "";
    var age = now() - seconds;
    if (age < 60) return "now";
    if (age < 3600) return Math.floor(age / 60) + "m";
    if (age < 86400) return Math.floor(age / 3600) + "h";
    if (age < 86400 * 7) return Math.floor(age / 86400) + "d";
    var date = new Date(seconds * 1000);
    return MONTHS[date.getMonth()] + " " + date.getDate();
  }
  function readingTime(item) {
    var words = Number(item.word_count);
    if (!words) return "";
    return Math.max(1, Math.round(words / 230)) + " min";
  }

  // A reply's "list" as [key, item] pairs in the query's order, or null when it is not a list.
  function entriesOf(response) {
    if (!isObject(response)) return null;
    var list = response.list;
    if (Array.isArray(list) && list.length === 0) return [];
    if (!isObject(list)) return null;
    var entries = [];
    Object.keys(list).forEach(function (key) {
      var item = list[key];
      if (isObject(item) && (item.unique_id !== undefined || item.item_id !== undefined)) entries.push(item);
    });
    var descending = state.sort !== "oldest";
    entries.sort(function (a, b) {
      if (a.sort_id !== undefined && b.sort_id !== undefined) return Number(a.sort_id) - Number(b.sort_id);
      if (state.sort === "title") return titleOf(a).localeCompare(titleOf(b));
      if (state.sort === "site") return domainOf(a).localeCompare(domainOf(b));
      var d = Number(a.time_added || 0) - Number(b.time_added || 0);
      return descending ? -d : d;
    });
    return entries;
  }

  // ---- Rows ---------------------------------------------------------------------------------------------

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  var hues = [8, 28, 162, 200, 222, 262, 330];
  // A row without a thumbnail shows a letter of its site, or of its title when the site has none (an address
  // such as "127.0.0.1").
  var letter = /\p{L}/u;
  function tileFor(item) {
    var name = [domainOf(item), titleOf(item)].find(function (n) { return letter.test(n); }) || "";
    var hue = hues[Array.from(name).reduce(function (h, c) { return (h * 31 + c.charCodeAt(0)) % 9973; }, 7) % hues.length];
    var tile = el("div", "tile", (name.match(letter) || ["?"])[0].toUpperCase());
    tile.style.setProperty("--hue", hue);
    return tile;
  }

  function renderRow(item, index) {
    var key = keyOf(item);
    var row = el("article", "row");
    row.setAttribute("role", "listitem");
    row.dataset.key = key;
    row.dataset.itemId = str(item.item_id);
    if (isFavorite(item)) row.classList.add("fav");
    if (selected.has(key)) row.classList.add("selected");
    if (downloading.has(key) || Number(item.is_downloading) === 1) row.classList.add("downloading");

    var check = el("span", "check");
    check.setAttribute("aria-hidden", "true");
    row.appendChild(check);

    var body = el("div", "body");
    var title = el("h3", "title", titleOf(item));
    body.appendChild(title);
    var meta = el("div", "meta");
    var star = el("button", "star");
    star.type = "button";
    star.setAttribute("aria-label", isFavorite(item) ? "Unfavorite" : "Favorite");
    star.setAttribute("aria-pressed", isFavorite(item) ? "true" : "false");
    meta.appendChild(star);
    var domain = el("span", "domain", domainOf(item));
    meta.appendChild(domain);
    var rt = readingTime(item);
    if (rt) meta.appendChild(el("span", "rt", rt));
    var when = timeText(item.time_added);
    if (when) meta.appendChild(el("span", "when", when));
    if (isDownloaded(item)) {
      var off = el("span", "offline-ok", "");
      off.title = "Available offline";
      meta.appendChild(off);
    }
    var more = el("button", "more-btn");
    more.type = "button";
    more.setAttribute("aria-label", "Actions");
    meta.appendChild(more);
    body.appendChild(meta);
    var excerpt = str(item.excerpt).trim();
    if (excerpt) body.appendChild(el("p", "excerpt", excerpt));
    var tags = tagsOf(item);
    if (tags.length) {
      var chips = el("div", "tags");
      tags.forEach(function (tag) {
        var chip = el("button", "tag", tag);
        chip.type = "button";
        chip.dataset.tag = tag;
        chips.appendChild(chip);
      });
      body.appendChild(chips);
    }
    row.appendChild(body);

    var side = el("div", "side");
    var image = imageOf(item);
    var thumb = el("div", "thumb");
    thumb.appendChild(tileFor(item));
    if (image) {
      var img = document.createElement("img");
      img.alt = "";
      img.className = "pic";
      var id = "thumb-" + item.unique_id + "-" + str(image.image_id);
      img.setAttribute("data-image-request-id", id);
      img.addEventListener("load", function () { thumb.classList.add("loaded"); });
      thumb.appendChild(img);
      if (thumbnails[id]) {
        img.src = thumbnails[id];
      } else pendingImages.push({
        src: str(image.src), width: THUMB * 2, height: THUMB * 2, uniqueId: item.unique_id, imageId: image.image_id,
        imageRequestId: id, image_id: image.image_id, unique_id: item.unique_id,
        current_width: Number(image.width) || 0, current_height: Number(image.height) || 0
      });
    }
    side.appendChild(thumb);
    row.appendChild(side);
    row.dataset.index = String(index);
    return row;
  }

  var pendingImages = [];
  function flushImages() {
    if (!pendingImages.length) return;
    var batch = pendingImages;
    pendingImages = [];
    app.call.apply(app, ["loadImages"].concat(batch));
  }

  function appendItems(entries) {
    var box = $id("rows");
    var fragment = document.createDocumentFragment();
    entries.forEach(function (item) {
      var key = keyOf(item);
      if (!key || items.has(key)) return;
      items.set(key, item);
      order.push(key);
      fragment.appendChild(renderRow(item, order.length - 1));
    });
    box.appendChild(fragment);
    flushImages();
    updateChrome();
  }

  function replaceRow(item) {
    var key = keyOf(item);
    if (!items.has(key)) return;
    items.set(key, item);
    var old = rowFor(key);
    if (old) old.replaceWith(renderRow(item, order.indexOf(key)));
    flushImages();
  }

  function removeRow(key, animated) {
    if (!items.has(key)) return;
    items.delete(key);
    order = order.filter(function (k) { return k !== key; });
    selected.delete(key);
    var row = rowFor(key);
    if (row) {
      if (animated) {
        row.style.height = row.offsetHeight + "px";
        row.classList.add("leaving");
        requestAnimationFrame(function () { row.style.height = "0px"; });
        setTimeout(function () { row.remove(); }, 260);
      } else {
        row.remove();
      }
    }
    updateChrome();
  }

  function rowFor(key) {
    return document.querySelector('.row[data-key="' + CSS.escape(key) + '"]');
  }

  // ---- Loading ------------------------------------------------------------------------------------------

  function reset() {
    if (serverRequest) app.call("requestData.abort", serverRequest);
    serverRequest = null;
    generation += 1;
    items.clear();
    order = [];
    offset = 0;
    exhausted = false;
    loading = false;
    selected.clear();
    pendingImages = [];
    $id("rows").textContent = "";
    window.scrollTo(0, 0);
    app.call("setLoadingNextPage", false);
  }

  function reload() {
    reset();
    loadPage();
  }

  function loadPage() {
    if (loading || exhausted) return;
    loading = true;
    var gen = generation;
    var first = offset === 0;
    if (!first) {
      $id("more").hidden = false;
      app.call("setLoadingNextPage", true);
    } else if (!order.length) {
      showState("loading");
    }
    var done = function () {
      if (gen !== generation) return;
      loading = false;
      $id("more").hidden = true;
      app.call("setLoadingNextPage", false);
      updateChrome();
      if (afterFirstRows) {
        var then = afterFirstRows;
        afterFirstRows = null;
        then();
      }
      // Short pages leave the sentinel on screen: keep filling.
      if (!exhausted && sentinelVisible()) loadPage();
    };
    if (state.view === "archive") loadServerPage(gen, done);
    else loadLocalPage(gen, done);
  }

  function loadLocalPage(gen, done) {
    var favorites = state.view === "favorites";
    var count = favorites ? FAVORITES_PAGE : PAGE_SIZE;
    askLocal(gen, count, offset, function (entries, more) {
      offset += count;
      if (!more) exhausted = true;
      appendItems(favorites ? entries.filter(isFavorite) : entries);
    }, done);
  }

  // One local query of the current view's filters: `use` gets the first `count` rows of an answer that is still
  // wanted, and whether more follow them (one row more is asked for to know it: a list of exactly one page then
  // counts "25", not "25+").
  function askLocal(gen, count, from, use, complete) {
    var data = { sort: state.sort, count: count + 1, offset: from };
    if (state.tag) data.tag = state.tag;
    if (state.contentType) data.contentType = state.contentType;
    if (state.search) data.search = state.search;
    app.call("requestData.get", {
      data: data,
      onSuccess: function (response) {
        if (gen !== generation) return;
        var entries = entriesOf(response);
        if (entries === null) return failed("Your list could not be read. Pull down to try again.");
        lastError = "";
        use(entries.slice(0, count), entries.length > count);
      },
      onError: function () { if (gen === generation) failed("Your list could not be loaded. Pull down to try again."); },
      onComplete: complete
    });
  }

  function loadServerPage(gen, done) {
    if (!online) {
      exhausted = true;
      done();
      return;
    }
    var params = { state: "archive", sort: state.sort === "oldest" ? "oldest" : "newest", count: PAGE_SIZE,
                   offset: offset, detailType: "complete" };
    if (state.tag) params.tag = state.tag;
    if (state.search) params.search = state.search;
    if (state.contentType) params.contentType = state.contentType;
    serverRequest = "archive-" + gen + "-" + offset;
    app.call("requestData.apiRequest", {
      rId: serverRequest,
      data: { endPoint: "get", params: params, authRequired: 1, showErrors: 0, name: "load your archive" },
      onSuccess: function (reply) {
        if (gen !== generation) return;
        var entries = entriesOf(reply);
        if (entries === null) return failed("The server sent an answer that could not be read. Try again in a moment.");
        lastError = "";
        offset += PAGE_SIZE;
        if (entries.length < PAGE_SIZE) exhausted = true;
        appendItems(entries);
        askNativeAttributes(entries);
      },
      onError: function (why) {
        if (gen !== generation) return;
        failed(why === "offline" ? "Your archive needs a connection. Connect to the internet and try again."
                                 : "Your archive could not be loaded from the server. Try again in a moment.");
      },
      onComplete: function () { serverRequest = null; done(); }
    });
  }

  // Server rows learn from the device which of them are saved here (their local id and offline state).
  function askNativeAttributes(entries) {
    if (!entries.length) return;
    var list = {};
    entries.forEach(function (item) { list[keyOf(item)] = item; });
    app.call("getNativeAttributesForItems", list, 1, function (attributes) {
      if (!isObject(attributes)) return;
      Object.keys(attributes).forEach(function (itemId) {
        var extra = attributes[itemId];
        var item = items.get(str(itemId));
        if (!item || !isObject(extra)) return;
        replaceRow(Object.assign({}, item, extra, { sha1: "", _key: keyOf(item) }));
      });
    });
  }

  function failed(message) {
    exhausted = true;
    lastError = message;
    updateChrome();
    if (order.length) toast(message, false);
  }

  // Re-reads what is shown (after a sync or a change made elsewhere), keeping as many rows as are loaded.
  function refresh() {
    if (state.view === "archive") return;
    clearTimeout(refreshTimer);
    refreshTimer = setTimeout(function () {
      if (loading) return refresh();
      var gen = generation;
      var shown = Math.max(order.length, PAGE_SIZE);
      var favorites = state.view === "favorites";
      var count = favorites ? Math.max(offset, FAVORITES_PAGE) : shown;
      loading = true;
      askLocal(gen, count, 0, function (entries, more) {
        var fresh = favorites ? entries.filter(isFavorite) : entries;
        var keep = new Set(fresh.map(keyOf));
        order.slice().forEach(function (key) { if (!keep.has(key)) removeRow(key, false); });
        var box = $id("rows");
        fresh.forEach(function (item, i) {
          var key = keyOf(item);
          var old = items.get(key);
          var row;
          if (!old) {
            items.set(key, item);
            row = renderRow(item, i);
          } else if (old.sha1 && old.sha1 === item.sha1) {
            row = rowFor(key);
          } else {
            items.set(key, item);
            var previous = rowFor(key);
            row = renderRow(item, i);
            if (previous) previous.replaceWith(row);
          }
          if (row && box.children[i] !== row) box.insertBefore(row, box.children[i] || null);
        });
        order = fresh.map(keyOf);
        offset = count;
        exhausted = !more;
        flushImages();
      }, function () { if (gen === generation) { loading = false; updateChrome(); } });
    }, 30);
  }

  // The shown item with this local id, drawn again with `change` applied (what a notification said of it; the
  // next read of the list draws the row from the list again).
  function updateRow(uniqueId, change) {
    var item = items.get(uniqueId);
    if (item && str(item.unique_id) === uniqueId) replaceRow(Object.assign({}, item, change, { sha1: "", _key: item._key }));
  }

  // ---- Chrome: count, empty, error, offline, edit bar ----------------------------------------------------

  function showState(kind) {
    var box = $id("state");
    var title = $id("stateTitle");
    var text = $id("stateText");
    var button = $id("stateAction");
    box.className = "state " + kind;
    box.hidden = false;
    button.hidden = true;
    if (kind === "loading") {
      title.textContent = fetching ? "Retrieving your list" : "Loading";
      text.textContent = "";
    } else if (kind === "error") {
      title.textContent = "Something went wrong";
      text.textContent = lastError;
      button.textContent = "Try Again";
      button.hidden = false;
    } else if (kind === "offline-archive") {
      title.textContent = "You're offline";
      text.textContent = "Your archive lives on the server. Connect to the internet to see it.";
    } else if (state.search) {
      title.textContent = "No matches";
      text.textContent = "Nothing in " + viewName() + " matches \u201c" + state.search + "\u201d.";
    } else if (state.tag || state.contentType) {
      title.textContent = "Nothing here";
      text.textContent = "No items match this filter.";
      button.textContent = "Show All Items";
      button.hidden = false;
    } else if (state.view === "favorites") {
      title.textContent = "No favorites yet";
      text.textContent = "Tap the star on any item to keep it here.";
    } else if (state.view === "archive") {
      title.textContent = "Your archive is empty";
      text.textContent = "Items you archive are kept here.";
    } else {
      title.textContent = "Your list is empty";
      text.textContent = "Save articles, videos and pages from your browser or any app, and they will be waiting here, even offline.";
    }
  }

  function viewName() {
    return state.view === "archive" ? "your archive" : state.view === "favorites" ? "your favorites" : "your list";
  }

  function updateChrome() {
    var box = $id("state");
    if (order.length) box.hidden = true;
    else if (lastError) showState("error");
    else if (state.view === "archive" && !online) showState("offline-archive");
    else if (loading || fetching) showState("loading");
    else showState("empty");
    $id("count").textContent = state.view === "list" && !state.search && !state.tag && !state.contentType && order.length
      ? String(order.length) + (exhausted ? "" : "+") : "";
    $id("offline").hidden = online;
    document.body.classList.toggle("is-offline", !online);
    var tagChip = $id("tagChip");
    tagChip.textContent = state.tag === "_untagged_" ? "Untagged" : state.tag ? "#" + state.tag : "Tags";
    tagChip.classList.toggle("on", !!state.tag);
    document.querySelectorAll("#views button").forEach(function (b) {
      b.classList.toggle("on", b.dataset.view === state.view);
      b.setAttribute("aria-selected", b.dataset.view === state.view ? "true" : "false");
    });
    document.querySelectorAll("#filters .chip[data-content]").forEach(function (b) {
      b.classList.toggle("on", b.dataset.content === state.contentType);
    });
    $id("search").placeholder = state.view === "archive" ? "Search Archive" : state.view === "favorites" ? "Search Favorites" : "Search My List";
    $id("clearSearch").hidden = !state.search;
    document.body.classList.toggle("editing", editing);
    $id("editbar").hidden = !editing;
    $id("selectedCount").textContent = selected.size + " selected";
  }

  var toastTimer = null;
  function toast(message, withUndo) {
    $id("toastText").textContent = message;
    $id("toastUndo").hidden = !withUndo;
    $id("toast").hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { $id("toast").hidden = true; undo = null; }, 4000);
  }

  // ---- Actions ------------------------------------------------------------------------------------------

  function actionFor(name, item, extra) {
    var action = { action: name, time: now() };
    if (item) {
      if (item.item_id !== undefined && item.item_id !== null) action.item_id = str(item.item_id);
      if (item.unique_id !== undefined && item.unique_id !== null) action.unique_id = str(item.unique_id);
    }
    Object.keys(extra || {}).forEach(function (k) { action[k] = extra[k]; });
    return action;
  }

  function commit(actions, onSaved) {
    if (!actions.length) return;
    app.call("requestData.actions", {
      data: { actions: JSON.stringify(actions) },
      onSuccess: function () { if (onSaved) onSaved(); },
      onError: function () { toast("Your change could not be saved. Try again.", false); }
    });
  }

  function archive(keys) {
    var list = keys.map(function (k) { return items.get(k); }).filter(Boolean);
    if (!list.length) return;
    commit(list.map(function (item) { return actionFor("archive", item); }));
    list.forEach(function (item) { removeRow(keyOf(item), true); });
    undo = function () { commit(list.map(function (item) { return actionFor("readd", item); }), refresh); };
    toast(list.length === 1 ? "Archived" : list.length + " items archived", true);
  }

  function readd(keys) {
    var list = keys.map(function (k) { return items.get(k); }).filter(Boolean);
    if (!list.length) return;
    commit(list.map(function (item) { return actionFor("readd", item); }));
    list.forEach(function (item) { removeRow(keyOf(item), true); });
    toast(list.length === 1 ? "Added back to My List" : list.length + " items added back to My List", false);
  }

  function setFavorite(keys, on) {
    var list = keys.map(function (k) { return items.get(k); }).filter(Boolean);
    commit(list.map(function (item) { return actionFor(on ? "favorite" : "unfavorite", item); }));
    list.forEach(function (item) {
      var copy = Object.assign({}, item, { favorite: on ? "1" : "0", sha1: "" });
      if (state.view === "favorites" && !on) removeRow(keyOf(item), true);
      else replaceRow(copy);
    });
  }

  function remove(keys) {
    var list = keys.map(function (k) { return items.get(k); }).filter(Boolean);
    commit(list.map(function (item) { return actionFor("delete", item); }));
    list.forEach(function (item) { removeRow(keyOf(item), true); });
    toast(list.length === 1 ? "Deleted" : list.length + " items deleted", false);
  }

  // Deleting asks first, in the app's own dialog (a delete cannot be undone).
  function confirmDelete(keys) {
    if (!keys.length) return;
    var one = keys.length === 1;
    app.call("showDialog", {
      title: one ? "Delete Item?" : "Delete " + keys.length + " Items?",
      message: one ? "It is removed from your list and archive." : "They are removed from your list and archive.",
      cancelButton: "Cancel",
      actionButton: "Delete",
      action: {
        label: "Delete",
        callback: function () {
          remove(keys);
          if (editing) { selected.clear(); updateChrome(); }
        }
      }
    });
  }

  function askForTags(keys) {
    var list = keys.map(function (k) { return items.get(k); }).filter(Boolean);
    if (!list.length) return;
    app.call("showPrompt", {
      title: "Add Tags",
      message: "Separate tags with commas",
      cancelButton: "Cancel",
      actionButton: "Save",
      action: {
        label: "Save",
        callback: function (text) {
          var tags = str(text).split(",").map(function (t) { return t.trim(); }).filter(Boolean);
          if (!tags.length) return;
          commit(list.map(function (item) { return actionFor("tags_add", item, { tags: tags }); }), refresh);
          list.forEach(function (item) {
            var merged = {};
            tagsOf(item).concat(tags).forEach(function (t) { merged[t] = { tag: t }; });
            replaceRow(Object.assign({}, item, { tags: merged, sha1: "" }));
          });
        }
      }
    });
  }

  function share(key, row) {
    var item = items.get(key);
    if (!item) return;
    var r = row.getBoundingClientRect();
    app.call("shareItem", item, { x: r.left, y: r.top, width: r.width, height: r.height }, function (sent) {
      if (sent) toast("Shared", false);
    });
  }

  function open(key) {
    var item = items.get(key);
    if (!item) return;
    var index = order.indexOf(key);
    app.call("showPage", "reader", { type: "navigation" }, {
      item: item,
      context: { cxt_view: state.view, cxt_index: index, cxt_sort: state.sort, cxt_search: state.search ? 1 : 0,
                 cxt_tag: state.tag, cxt_content: state.contentType }
    });
  }

  // ---- Edit mode -----------------------------------------------------------------------------------------

  // `fromPage`: the page ended edit mode itself, so the toolbar's Edit button is given back its plain look.
  function showBulkEdit(on, fromPage) {
    editing = !!on;
    if (fromPage) app.call("updateToolbarWithConfig", "primary", "queue");
    selected.clear();
    document.querySelectorAll(".row.selected").forEach(function (r) { r.classList.remove("selected"); });
    closeTray();
    var toolbar = state.view === "archive" ? "archiveEdit" : "listEdit";
    app.call("setToolbarVisible", "secondary", editing, true, toolbar);
    updateChrome();
  }
  function toggleSelected(key) {
    if (selected.has(key)) selected.delete(key);
    else selected.add(key);
    var row = rowFor(key);
    if (row) row.classList.toggle("selected", selected.has(key));
    updateChrome();
  }
  function selectedKeys() { return order.filter(function (k) { return selected.has(k); }); }
  function bulk(fn) {
    var keys = selectedKeys();
    if (!keys.length) return;
    fn(keys);
    selected.clear();
    updateChrome();
  }

  // ---- Trays and touches --------------------------------------------------------------------------------

  function closeTray() {
    if (openTray) openTray.classList.remove("open");
    openTray = null;
  }
  function toggleTray(row) {
    var wasOpen = openTray === row;
    closeTray();
    if (!wasOpen) {
      addTray(row);
      row.classList.add("open");
      openTray = row;
    }
  }
  // A row's actions are made when it is first opened (most rows never are: a long list keeps no unused buttons),
  // with the labels of the item as it is now. Laid out closed first, so it slides in.
  function addTray(row) {
    if (row.querySelector(".tray")) return;
    var item = items.get(row.dataset.key) || {};
    var tray = el("div", "tray");
    var actions = [state.view === "archive" ? ["readd", "Re-add"] : ["archive", "Archive"],
                   ["favorite", isFavorite(item) ? "Unfavorite" : "Favorite"], ["tags", "Tags"], ["share", "Share"],
                   ["delete", "Delete"]];
    actions.forEach(function (a) {
      var b = el("button", "act act-" + a[0], a[1]);
      b.type = "button";
      b.dataset.act = a[0];
      tray.appendChild(b);
    });
    row.appendChild(tray);
    tray.getBoundingClientRect();
  }

  function onRowsClick(event) {
    var row = event.target.closest(".row");
    if (!row) return;
    var key = row.dataset.key;
    if (editing) {
      toggleSelected(key);
      return;
    }
    var act = event.target.closest(".act");
    if (act) {
      closeTray();
      var kind = act.dataset.act;
      if (kind === "archive") archive([key]);
      else if (kind === "readd") readd([key]);
      else if (kind === "favorite") setFavorite([key], !isFavorite(items.get(key) || {}));
      else if (kind === "tags") askForTags([key]);
      else if (kind === "share") share(key, row);
      else if (kind === "delete") confirmDelete([key]);
      return;
    }
    if (event.target.closest(".star")) {
      setFavorite([key], !isFavorite(items.get(key) || {}));
      return;
    }
    if (event.target.closest(".more-btn")) {
      toggleTray(row);
      return;
    }
    var tag = event.target.closest(".tag");
    if (tag) {
      setTag(tag.dataset.tag);
      return;
    }
    if (openTray) {
      closeTray();
      return;
    }
    open(key);
  }

  // Swiping a row to the left opens its actions; to the right closes them.
  var swipe = null;
  function onTouchStart(event) {
    var row = event.target.closest(".row");
    if (!row || editing || event.touches.length !== 1) return;
    swipe = { row: row, x: event.touches[0].clientX, y: event.touches[0].clientY, moved: false };
  }
  function onTouchMove(event) {
    if (!swipe || event.touches.length !== 1) return;
    var dx = event.touches[0].clientX - swipe.x;
    var dy = event.touches[0].clientY - swipe.y;
    if (Math.abs(dx) > 40 && Math.abs(dx) > Math.abs(dy) * 2) swipe.moved = dx;
  }
  function onTouchEnd() {
    if (swipe && swipe.moved) {
      if (swipe.moved < 0 && openTray !== swipe.row) toggleTray(swipe.row);
      else if (swipe.moved > 0 && openTray === swipe.row) closeTray();
    }
    swipe = null;
  }

  // The end of the rows is near: within a screen below the visible part.
  function sentinelVisible() {
    var rect = $id("sentinel").getBoundingClientRect();
    return rect.top < window.innerHeight * 2;
  }

  // ---- Filters ------------------------------------------------------------------------------------------

  var pickerTimer = null;
  function showSort() {
    var entry = SORTS.filter(function (s) { return s[0] === state.sort; })[0] || SORTS[0];
    $id("sort").textContent = entry[1];
  }

  function setView(view) {
    if (["list", "favorites", "archive"].indexOf(view) < 0 || view === state.view) return;
    if (editing) showBulkEdit(false, true);
    state.view = view;
    app.call("pv", "list", view, "1", "view");
    lastError = "";
    reload();
  }
  function setTag(tag) {
    state.tag = str(tag);
    lastError = "";
    reload();
  }
  function setContentType(type) {
    state.contentType = str(type);
    lastError = "";
    reload();
  }
  function setSearch(text) {
    text = str(text).trim();
    if (text === state.search) return;
    state.search = text;
    lastError = "";
    reload();
  }
  function showTags() {
    var chip = $id("tagChip").getBoundingClientRect();
    var tablet = formFactor === "tablet";
    app.call("showPage", "tags.html", tablet
      ? { type: "popover", targetRect: { x: chip.left, y: chip.top, width: chip.width, height: chip.height },
          size: { width: 320, height: 480 } }
      : { type: "modal" }, { selectedTag: state.tag });
  }

  // The inbox: modal on phones, in a popover from the chip on tablets.
  function showNotifications() {
    var chip = $id("inbox").getBoundingClientRect();
    var tablet = formFactor === "tablet";
    app.call("showPage", "notifications", tablet
      ? { type: "popover", targetRect: { x: chip.left, y: chip.top, width: chip.width, height: chip.height },
          size: { width: 380, height: 480 } }
      : { type: "modal" }, {});
  }

  // ---- Themes and layout ---------------------------------------------------------------------------------

  function setTheme(name) {
    var previous = theme;
    theme = ["light", "dark", "sepia"].indexOf(name) >= 0 ? name : "light";
    document.body.classList.remove("theme-light", "theme-dark", "theme-sepia");
    document.body.classList.add("theme-" + theme);
    // Once the page shows, the host asks again for the colour behind it (its own question may have come before
    // the page changed); the value sent is not used.
    if (theme !== previous && document.body.classList.contains("live")) app.call("setAppStyle", theme);
  }
  // The application's style as last heard (its start, then "appStyleChanged"): an answer that comes after a newer
  // change follows the newer style.
  var appStyle = 0;
  function readTheme() {
    if (appStyle === 1) setTheme("dark");
    app.call("getOptions", ["textStyle"], function (options) {
      var style = isObject(options) ? options.textStyle : undefined;
      if (appStyle === 1) setTheme("dark");
      else setTheme(Number(style) === 2 ? "sepia" : "light");
    });
  }

  // ---- Wiring -------------------------------------------------------------------------------------------

  function wire() {
    $id("rows").addEventListener("click", onRowsClick);
    $id("rows").addEventListener("touchstart", onTouchStart, { passive: true });
    $id("rows").addEventListener("touchmove", onTouchMove, { passive: true });
    $id("rows").addEventListener("touchend", onTouchEnd);
    document.querySelectorAll("#views button").forEach(function (b) {
      b.addEventListener("click", function () { setView(b.dataset.view); });
    });
    document.querySelectorAll("#filters .chip[data-content]").forEach(function (b) {
      b.addEventListener("click", function () { setContentType(b.dataset.content); });
    });
    $id("inbox").addEventListener("click", function () { window.queue.showNotifications(); });
    $id("settings").addEventListener("click", function () {
      app.call("showPage", "options-mobile.html", { type: formFactor === "tablet" ? "modal" : "navigation" },
               { page: "config/settings/options.json", title: "Settings" });
    });
    $id("tagChip").addEventListener("click", function () {
      if (state.tag) setTag("");
      else showTags();
    });
    $id("sort").addEventListener("click", function () {
      app.call("showPicker", { delegate: "queue", selector: "pickSort", args: [], selected: state.sort,
                               options: SORTS.map(function (s) { return { title: s[1], key: s[0] }; }) });
    });
    var search = $id("search");
    search.addEventListener("input", function () {
      clearTimeout(searchTimer);
      var value = search.value;
      // Local search follows the typing; the archive is searched on the server once typing pauses.
      searchTimer = setTimeout(function () { setSearch(value); }, state.view === "archive" ? 400 : 120);
    });
    search.addEventListener("keydown", function (e) {
      if (e.key === "Enter") { clearTimeout(searchTimer); setSearch(search.value); search.blur(); }
    });
    $id("clearSearch").addEventListener("click", function () { search.value = ""; setSearch(""); });
    $id("stateAction").addEventListener("click", function () {
      if (lastError) { lastError = ""; reload(); return; }
      state.tag = "";
      state.contentType = "";
      reload();
    });
    $id("editDone").addEventListener("click", function () { showBulkEdit(false, true); });
    $id("toastUndo").addEventListener("click", function () {
      $id("toast").hidden = true;
      if (undo) undo();
      undo = null;
    });
    window.addEventListener("scroll", function () {
      if (openTray) closeTray();
      if (!loading && !exhausted && sentinelVisible()) loadPage();
    }, { passive: true });
  }

  function onNotification(name, object) {
    object = isObject(object) ? object : {};
    switch (name) {
    case "listNeedsRefresh":
    case "cacheWasCleared":
      refresh();
      break;
    case "itemNeedsRefreshFromAction": {
      var action = isObject(object.action) ? object.action : object;
      var key = str(action.unique_id);
      if (key && items.has(key) && (action.action === "archive" || action.action === "delete") && state.view !== "archive")
        removeRow(key, true);
      else
        refresh();
      break;
    }
    // A shown row's item changed. Each notification carries what changed, and the row takes it from there: a
    // read of the list for one row would also tell the host that the page shows only that row, and the host
    // would stop passing on the changes of the others.
    case "itemExtendedUpdated": {
      // New facts from the server or the text service: the item as the list has it after the change. Its
      // offline states may be older than the ones the page heard since (the item is read before a view's state
      // is stored, and told after): the page keeps its own.
      var extended = str(object.unique_id);
      var known = items.get(extended);
      if (known && isObject(object.item))
        updateRow(extended, Object.assign({}, object.item, { offline_web: known.offline_web, offline_text: known.offline_text }));
      break;
    }
    case "offline_view_state": {
      // One view's state, as it was just stored.
      var view = Number(object.view_type);
      if (view === 1) updateRow(str(object.unique_id), { offline_text: Number(object.status) });
      else if (view === 2) updateRow(str(object.unique_id), { offline_web: Number(object.status) });
      break;
    }
    case "offline_state": {
      // A download of the item began or ended. Only whether it downloads is taken from it: the states of its views
      // are those of the downloader's own copy of the item, which does not hear of the other view's download;
      // each view's stored state comes as "offline_view_state".
      var changed = str(object.unique_id);
      if (Number(object.is_downloading) === 1) downloading.add(changed);
      else downloading.delete(changed);
      var row = rowFor(changed);
      if (row) row.classList.toggle("downloading", downloading.has(changed));
      break;
    }
    case "notificationsChanged":
      loadInboxCount();
      break;
    case "reachabilityChanged":
      online = Number(object.isOnline) === 1 || object.isOnline === true;
      if (state.view === "archive" && online && !order.length) { lastError = ""; reload(); }
      updateChrome();
      break;
    case "fetchingStatusChanged":
      fetching = Number(object.isFetching) === 1 || object.isFetching === true;
      if (!fetching) refresh();
      updateChrome();
      break;
    case "openURL":
      addURL(object.url);
      break;
    case "appStyleChanged":
      appStyle = Number(object && object.style) === 1 ? 1 : 0;
      readTheme();
      break;
    case "sortChanged":
      app.call("getOptions", ["queueSort"], function (options) {
        var sort = isObject(options) ? str(options.queueSort) : "";
        if (["newest", "oldest", "title", "site"].indexOf(sort) >= 0 && sort !== state.sort) {
          state.sort = sort;
          showSort();
          reload();
        }
      });
      break;
    case "app.childPageWillClose":
      if (Array.isArray(object.tags) && object.tags.length) setTag(object.tags[0]);
      break;
    case "emailSheetFinished":
      if (String(object.emailWasSent) === "1") toast("Sent", false);
      break;
    default:
      break;
    }
  }

  // The page a handed-over link asks to save: an http(s) URL itself, or the "url" parameter of a link of the
  // app's own schemes ("stowly:///add?url=..."). Empty when it names none.
  function pageOfLink(url) {
    url = str(url).trim();
    if (/^(stowly|marginote|stowly-oauth-v1):/i.test(url)) {
      try {
        url = str(new URL(url).searchParams.get("url")).trim();
      } catch (e) {
        return "";
      }
    }
    return /^https?:\/\//i.test(url) ? url : "";
  }

  // A link another app handed over: saved at once, shown at the top, then read back from the list.
  function addURL(link) {
    var url = pageOfLink(link);
    if (!url) return;
    commit([{ action: "add", url: url, time: now() }], refresh);
    if (state.view !== "list") return;
    var placeholder = { unique_id: "pending-" + now() + "-" + order.length, url: url, title: url, time_added: now(),
                        is_downloading: 1 };
    var key = keyOf(placeholder);
    items.set(key, placeholder);
    order.unshift(key);
    $id("rows").insertBefore(renderRow(placeholder, 0), $id("rows").firstChild);
    updateChrome();
  }

  var inboxCount = 0;
  function loadInboxCount() {
    app.call("getNotifications", function (list) {
      inboxCount = Array.isArray(list) ? list.length : 0;
      $id("inbox").hidden = inboxCount === 0;
      $id("inboxCount").textContent = String(inboxCount);
    });
  }

  function start(options) {
    options = isObject(options) ? options : {};
    formFactor = options.deviceFormFactor === "tablet" ? "tablet" : "phone";
    document.body.classList.remove("phone", "tablet");
    document.body.classList.add(formFactor);
    online = options.isOnline !== false;
    var previous = isObject(options.previousState) ? options.previousState : {};
    if (["list", "favorites"].indexOf(previous.view) >= 0) state.view = previous.view;
    if (["newest", "oldest", "title", "site"].indexOf(previous.sort) >= 0) state.sort = previous.sort;
    if (typeof previous.contentType === "string") state.contentType = previous.contentType;
    if (typeof previous.tag === "string") state.tag = previous.tag;
    showSort();
    // The app's dark style decides at once; otherwise the theme of the last visit (sepia is known only from the
    // options, read once the rows are in) until the options say.
    appStyle = Number(options.appStyle) === 1 ? 1 : 0;
    setTheme(appStyle === 1 ? "dark" : previous.theme === "sepia" ? "sepia" : "light");
    requestAnimationFrame(function () { document.body.classList.add("live"); });
    wire();
    // The host runs the commands of one message in order, and every answer is a call into this page while it lays
    // out its first screen: the first message asks for the rows first and holds only commands that need no answer.
    // Being ready (which lets a screen held back for it show) follows once the first rows are in, or after 0.3 s
    // when they take longer (a busy database); the theme's options and the inbox count once the page is idle
    // after the rows.
    loadPage();
    app.call("configurePage", formFactor === "tablet"
      ? { allowsLandscapeOrientation: true, canBeViewedWhileFetching: true }
      : { usesPullToRefresh: true, canBeViewedWhileFetching: true });
    app.call("setToolbarVisible", "primary", true, false, "queue");
    updateChrome();
    forgetGoneTag();
    var ready = false;
    var beReady = function () {
      if (ready) return;
      ready = true;
      app.call("pageIsReady", "queue", function () { app.call("pv", "list", "list", "1", "shown"); });
    };
    var readyTimer = setTimeout(beReady, 300);
    afterFirstRows = function () {
      clearTimeout(readyTimer);
      beReady();
      requestIdleCallback(function () {
        readTheme();
        loadInboxCount();
      }, { timeout: 500 });
    };
  }

  // A tag filter kept from the last visit whose tag no longer exists would show an empty list: it is dropped.
  function forgetGoneTag() {
    if (!state.tag || state.tag === "_untagged_") return;
    var tag = state.tag;
    app.call("requestData.getTags", {
      onSuccess: function (tags) {
        if (Array.isArray(tags) && tags.map(str).indexOf(tag) < 0 && state.tag === tag) setTag("");
      }
    });
  }

  app.page = {
    start: start,
    saveState: function () {
      return { view: state.view === "archive" ? "list" : state.view, sort: state.sort, contentType: state.contentType,
               tag: state.tag, theme: theme };
    },
    onResumed: function () { closeTray(); },
    onNotification: onNotification,
    onImage: function (requestId, path) { thumbnails[requestId] = "file://" + encodeURI(path); }
  };

  // The host asks three things of the page in jQuery's words: the colour behind the page
  // ("$(document.body).css('backgroundColor')"), the scroll position ("$(window).scrollTop()") and, once it stopped
  // a scroll, that the page hear of it ("$(document).scroll()"). This page has no other use for jQuery, whose
  // parsing cost more than building the first rows, so it answers those itself.
  window.$ = function (target) {
    return {
      css: function (name) {
        if (!(target instanceof Element)) return undefined;
        // A colour still fading to a new theme is answered as the colour it fades to.
        var property = name.replace(/[A-Z]/g, function (c) { return "-" + c.toLowerCase(); });
        var fading = target.getAnimations().find(function (a) { return a.transitionProperty === property; });
        var frames = fading && fading.effect ? fading.effect.getKeyframes() : [];
        var end = frames.length ? frames[frames.length - 1][name] : undefined;
        return typeof end === "string" && end ? end : getComputedStyle(target)[name];
      },
      scrollTop: function () { return window.scrollY; },
      scroll: function () {
        document.dispatchEvent(new Event("scroll", { bubbles: true }));
        return this;
      }
    };
  };

  // Entry points of the native host.
  window.queue = {
    getContextJSON: function () {
      return JSON.stringify({ cxt_view: "list", cxt_list_view: state.view, cxt_sort: state.sort,
                              cxt_filter: state.contentType || "all", cxt_tagged: state.tag ? 1 : 0,
                              cxt_search: state.search ? 1 : 0, cxt_edit: editing ? 1 : 0,
                              cxt_theme: theme === "dark" ? 1 : 0, cxt_rows: order.length });
    },
    loadNextPage: function () { loadPage(); return "ok"; },
    afterScroll: function () { if (!loading && !exhausted && sentinelVisible()) loadPage(); return "ok"; },
    showBulkEdit: function (on) { showBulkEdit(on); return "ok"; },
    bulkEditToggleSelectAll: function () {
      var all = order.length && selected.size === order.length;
      selected = new Set(all ? [] : order);
      document.querySelectorAll(".row").forEach(function (r) { r.classList.toggle("selected", selected.has(r.dataset.key)); });
      updateChrome();
      return "ok";
    },
    bulkEditArchive: function () { bulk(archive); return "ok"; },
    bulkEditReAdd: function () { bulk(readd); return "ok"; },
    bulkEditFavorite: function () {
      bulk(function (keys) {
        var allFavorite = keys.every(function (k) { return isFavorite(items.get(k) || {}); });
        setFavorite(keys, !allFavorite);
      });
      return "ok";
    },
    bulkEditShowAddTags: function () { askForTags(selectedKeys()); return "ok"; },
    bulkEditDelete: function () { confirmDelete(selectedKeys()); return "ok"; },
    showNotifications: function () { showNotifications(); return "ok"; },
    performExternalAction: function (action) {
      if (!isObject(action)) return "ignored";
      var key = str(action.unique_id);
      if (key && items.has(key)) {
        if (action.action === "archive" || action.action === "delete") removeRow(key, true);
        else if (action.action === "favorite" || action.action === "unfavorite")
          replaceRow(Object.assign({}, items.get(key), { favorite: action.action === "favorite" ? "1" : "0", sha1: "" }));
        else refresh();
      } else {
        refresh();
      }
      return "ok";
    },
    // For the host's tests and tools: the page's own view of what it shows.
    debugState: function () {
      return JSON.stringify({ view: state.view, tag: state.tag, search: state.search, contentType: state.contentType,
                              rows: order.length, loading: loading, exhausted: exhausted, editing: editing,
                              selected: selected.size, error: lastError, theme: theme, online: online });
    },
    setView: function (view) { setView(str(view)); return "ok"; },
    setSearch: function (text) { $id("search").value = str(text); setSearch(text); return "ok"; },
    showTags: function () { showTags(); return "ok"; },
    // The sort picker's choice (the native picker calls it at each selection).
    pickSort: function (key) {
      if (!SORTS.some(function (s) { return s[0] === key; })) return "ignored";
      clearTimeout(pickerTimer);
      pickerTimer = setTimeout(function () { app.call("hidePicker"); }, 600);
      if (key !== state.sort) {
        state.sort = key;
        showSort();
        app.call("setOptions", { queueSort: key }, function () {});
        reload();
      }
      return "ok";
    }
  };
})();
