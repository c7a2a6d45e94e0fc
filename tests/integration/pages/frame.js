// Inside a frame of someone else's page: try the bridge and tell the parent what happened.
fetch("ipc://localhost/echo", { method: "POST", body: "{}" }).then(
  (response) => response.text().then((text) => parent.postMessage("answered " + response.status + " " + text, "*")),
  (error) => parent.postMessage("failed " + error, "*"));
