// The page side of the bridge between a web-app page and its native host.
//
// Pages queue commands with `app.call(name, ...args)`. A function among the arguments (at any depth) travels
// as a callback descriptor {"_mgn_callback_uid": n}; the host calls it back through `app._performCallback`.
// Once per run of script, however many commands were queued in it, the whole queue goes to the host: as one
// message to the web view (the queue as JSON) where it takes them, else announced by navigating a hidden frame
// to "x-mgn-cmd:signal" (and again while the commands wait), after which the host takes the whole queue with
// `app._drainQueue()`. Either way the queue goes whole and in order, so the two ways never reorder commands.
// When the page is parsed it asks for its start with "x-mgn-cmd:boot"; the host answers with
// `app.setup(options)` and `boot.finishStart()`.
//
// A page plugs in through `app.page`: {start(options), saveState(), onResumed(), onPause(closing),
// onNotification(name, object), onFrame()}; every member is optional. Notifications can also be heard with
// `app.on(name, fn)`.
(function () {
  "use strict";

  var queue = [];
  var callbacks = {};
  var nextUid = 1;
  var handOverScheduled = false;
  var listeners = {};

  // Each signal has an address of its own: the engine may drop a navigation to the address of one still
  // under way. Signals navigate a hidden frame of their own, not the page: a page whose own frame heads for
  // another scheme makes the engine start (and then throw away) a page process for each signal, which costs
  // milliseconds every time. The engine also drops navigations of a frame past about 200 in ten seconds, so a
  // fresh frame takes over every 100 signals; the one it replaces goes a second later, once its last signal
  // was surely decided.
  var signalCount = 0;
  var signalFrame = null;
  var frameSignals = 0;
  var kSignalsPerFrame = 100;
  function signalTarget() {
    if (signalFrame && signalFrame.isConnected && frameSignals < kSignalsPerFrame) return signalFrame;
    var old = signalFrame;
    signalFrame = document.createElement("iframe");
    signalFrame.style.display = "none";
    signalFrame.setAttribute("aria-hidden", "true");
    signalFrame.tabIndex = -1;
    document.documentElement.appendChild(signalFrame);
    frameSignals = 0;
    if (old) setTimeout(function () { old.remove(); }, 1000);
    return signalFrame;
  }
  function signal(word) {
    signalCount += 1;
    var frame = signalTarget();
    frameSignals += 1;
    frame.src = "x-mgn-cmd:" + word + "-" + signalCount;
  }

  // The whole queue as one message to the web view; false (and the queue kept) where the web view does not take
  // it (it cancels the event when it does), or when the queue is longer than a message the host takes.
  var kMaxMessageLength = 1 << 20;
  function postQueue() {
    var text = JSON.stringify(queue);
    if (text.length > kMaxMessageLength) return false;
    var taken = false;
    try {
      taken = !document.dispatchEvent(new CustomEvent("stw-message", { detail: text, cancelable: true }));
    } catch (e) {
      taken = false;
    }
    if (taken) queue = [];
    return taken;
  }

  // One hand-over for all the commands queued in one run of script, as that run ends (a microtask: a timer of
  // its own would wait for the engine's next task, about a millisecond): a message, or else a signal. A signal
  // the engine drops (a navigation replaced by another before it was decided) is sent again while commands still
  // wait.
  var retryTimer = null;
  var starting = false; // the page's start runs: the host drains what it queues right after, unasked
  function scheduleHandOver() {
    if (starting) {
      if (retryTimer === null) retryTimer = setTimeout(retrySignal, 100);
      return;
    }
    if (handOverScheduled) return;
    handOverScheduled = true;
    queueMicrotask(function () {
      handOverScheduled = false;
      if (queue.length === 0 || postQueue()) return;
      signal("signal");
      if (retryTimer === null) retryTimer = setTimeout(retrySignal, 100);
    });
  }
  function retrySignal() {
    retryTimer = null;
    if (queue.length > 0) {
      signal("signal");
      retryTimer = setTimeout(retrySignal, 100);
    }
  }

  // Functions become callback descriptors; arrays and plain objects are copied with their members converted.
  function wrap(value) {
    if (typeof value === "function") {
      var uid = nextUid++;
      callbacks[uid] = value;
      return { _mgn_callback_uid: uid };
    }
    if (Array.isArray(value)) return value.map(wrap);
    if (value !== null && typeof value === "object") {
      var copy = {};
      Object.keys(value).forEach(function (key) { copy[key] = wrap(value[key]); });
      return copy;
    }
    return value === undefined ? null : value;
  }

  function callPage(name) {
    var hook = app.page && app.page[name];
    if (typeof hook !== "function") return undefined;
    return hook.apply(app.page, Array.prototype.slice.call(arguments, 1));
  }

  function dispatchNotification(name, object) {
    (listeners[name] || []).slice().forEach(function (fn) { fn(object, name); });
    callPage("onNotification", name, object);
  }

  var app = {
    page: null,
    options: null,
    booted: false,

    // Queues the command `method` with the remaining arguments.
    call: function (method) {
      var args = Array.prototype.slice.call(arguments, 1);
      queue.push({ method: String(method), args: wrap(args) });
      scheduleHandOver();
    },
    // Queues a command object as given (the arguments already in wire form).
    callRaw: function (command) {
      queue.push(command);
      scheduleHandOver();
    },

    on: function (name, fn) {
      (listeners[name] = listeners[name] || []).push(fn);
    },
    off: function (name, fn) {
      listeners[name] = (listeners[name] || []).filter(function (f) { return f !== fn; });
    },

    // Entry points of the host.
    setup: function (options) {
      app.options = options || {};
      if (typeof app.options.appStyle === "number") applyAppStyle(app.options.appStyle);
      return "ok";
    },
    _drainQueue: function () {
      var text = JSON.stringify(queue);
      queue = [];
      return text;
    },
    _performCallback: function (uid, args) {
      var fn = callbacks[uid];
      if (typeof fn !== "function") return "missing";
      fn.apply(null, Array.isArray(args) ? args : []);
      return "ok";
    },
    applyDelegateInvocation: function (descriptor, args) {
      var target = window[descriptor && descriptor._mgn_delegate];
      var fn = target && target[descriptor._mgn_selector];
      if (typeof fn !== "function") return "missing";
      fn.apply(target, Array.isArray(args) ? args : []);
      return "ok";
    },
    postNotification: function (name, objectText) {
      var object = {};
      try {
        object = JSON.parse(objectText);
      } catch (e) {
        object = objectText;
      }
      dispatchNotification(name, object);
      return "ok";
    },
    // A thumbnail the host made for the page: images marked with its request id show it.
    loadImage: function (requestId, path, scale) {
      var url = "file://" + encodeURI(path);
      document.querySelectorAll("img[data-image-request-id]").forEach(function (img) {
        if (img.getAttribute("data-image-request-id") === String(requestId)) img.src = url;
      });
      callPage("onImage", requestId, path, Number(scale));
      return "ok";
    },
    closePage: function () {
      app.call("closePage");
    },
    // How many page callbacks are registered (for diagnostics).
    callbackCount: function () {
      return Object.keys(callbacks).length;
    }
  };

  var boot = {
    finishStart: function () {
      if (app.booted) return "again";
      app.booted = true;
      starting = true;
      try {
        callPage("start", app.options || {});
      } finally {
        starting = false;
      }
      return "started";
    },
    updateAppFrame: function () {
      document.documentElement.style.setProperty("--app-height", window.innerHeight + "px");
      callPage("onFrame");
      return "ok";
    }
  };

  var lifecycle = {
    onWillResume: function (notifications) {
      (Array.isArray(notifications) ? notifications : []).forEach(function (entry) {
        if (entry && typeof entry.name === "string") dispatchNotification(entry.name, entry.object || {});
      });
      return "ok";
    },
    onResumed: function () {
      callPage("onResumed");
      return "ok";
    },
    onPause: function (closing) {
      callPage("onPause", closing === true);
      return "ok";
    },
    getSaveState: function () {
      var state = callPage("saveState");
      return state === undefined ? null : state;
    }
  };

  // The application's theme for the page's style sheet: the root element has "app-style-dark" or
  // "app-style-light", from the set-up's "appStyle" and again whenever the theme changes.
  function applyAppStyle(style) {
    var dark = Number(style) === 1;
    document.documentElement.classList.toggle("app-style-dark", dark);
    document.documentElement.classList.toggle("app-style-light", !dark);
  }
  listeners.appStyleChanged = [function (object) { applyAppStyle(object && object.style); }];

  window.app = app;
  window.boot = boot;
  window.lifecycle = lifecycle;

  function askForBoot() {
    signal("boot");
  }
  // The signal frame is made while the page is still loading, so its making is not on the way of the boot. The
  // boot is asked for once the document is parsed and its scripts have run: a page needs nothing that "load"
  // also waits for (frames, images) to start.
  signalTarget();
  if (document.readyState !== "loading") setTimeout(askForBoot, 0);
  else document.addEventListener("DOMContentLoaded", askForBoot);
})();
