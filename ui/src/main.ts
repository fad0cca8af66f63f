import { mount } from "svelte";
import App from "./App.svelte";
import { cursorPosition } from "./lib/bridge";
import { followPointer } from "./lib/steadyView";
import "./styles/fonts.css";
import "./styles/tokens.css";
import "./styles/base.css";

// The styles key on the platform (nearly opaque glass, no backdrop filters).
if (navigator.userAgent.includes("Linux")) document.documentElement.setAttribute("data-os", "linux");

// From the start: a resting pointer's place comes once, before any view exists;
// later the shell is asked where the pointer is.
followPointer(document, cursorPosition);

const target = document.getElementById("app");
if (!target) throw new Error("index.html has no #app element");

export default mount(App, { target });
