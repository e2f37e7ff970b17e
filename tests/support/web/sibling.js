window.siblingLoaded = "yes";
