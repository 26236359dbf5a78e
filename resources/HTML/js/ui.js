// Small builders for the test-bench panels.
var pxUI = (function () {
  "use strict";
  function el(tag, props, children) {
    var node = document.createElement(tag);
    Object.keys(props || {}).forEach(function (key) {
      if (key === "text") node.textContent = props[key];
      else node.setAttribute(key, props[key]);
    });
    (children || []).forEach(function (child) { node.appendChild(child); });
    return node;
  }

  // Shows what a native call answered (or threw) beside its button.
  function answer(target, fn) {
    try {
      var result = fn();
      target.textContent = "\u2192 " + pxConsole.describe(result);
      target.className = "answer";
    } catch (e) {
      target.textContent = "\u2192 threw: " + (e && e.message ? e.message : e);
      target.className = "answer error";
    }
  }

  // One row: a label, inputs, a button, and the answer.
  function row(body, label, inputs, buttonText, action) {
    var out = el("span", { "class": "answer" });
    var button = el("button", { type: "button", text: buttonText });
    button.addEventListener("click", function () {
      answer(out, function () { return action.apply(null, inputs.map(function (i) { return i.value; })); });
    });
    body.appendChild(el("div", { "class": "row" }, [el("label", { text: label })].concat(inputs, [button, out])));
    return out;
  }

  function input(placeholder, value, type) {
    var node = el("input", { type: type || "text", placeholder: placeholder || "" });
    if (value !== undefined) node.value = value;
    return node;
  }

  return { el: el, row: row, input: input, answer: answer };
})();
