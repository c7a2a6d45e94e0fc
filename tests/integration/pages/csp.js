window.externalRan = true;
