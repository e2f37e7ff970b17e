// What the shell's own pages share: they report ready under their own name, follow the app's theme (page
// option "appStyle" at start, then "appStyleChanged"), and close through the host; a page shown by the tablet
// container page ("splash-tablet.html") tells it to close too.
(function () {
  "use strict";

  function applyStyle(style) {
    document.body.classList.toggle("dark", Number(style) === 1);
  }

  var shell = {
    options: {},
    pageOptions: {},

    // Reports ready under `name`; `themed` pages follow the theme.
    start: function (name, options, themed) {
      shell.options = options || {};
      shell.pageOptions = shell.options.pageOptions || {};
      if (themed) {
        applyStyle(shell.options.appStyle);
        app.on("appStyleChanged", function (object) { applyStyle(object && object.style); });
      }
      app.call("pageIsReady", name);
    },

    // Closes this page, and the tablet container page when it opened this one.
    close: function () {
      if (shell.pageOptions.presentedBySplash === true) app.call("notify", "closePage", null, "splash-tablet");
      app.call("closePage");
    },

    // A page whose only work is to be read and closed: ready under `name`, themed, and its `[data-close]`
    // buttons close it.
    closablePage: function (name) {
      app.page = { start: function (options) { shell.start(name, options, true); } };
      shell.onPress("[data-close]", function () { app.call("closePage"); });
    },

    // Runs `fn` on a click or a tap of the elements matched by `selector`, once per press.
    onPress: function (selector, fn) {
      $(document).on("click", selector, function (event) {
        event.preventDefault();
        fn.call(this, event);
      });
    }
  };

  window.shell = shell;
})();
