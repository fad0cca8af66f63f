import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/svelte";
import App from "./App.svelte";

afterEach(() => {
  cleanup();
  window.history.replaceState(null, "", "/");
});

describe("App", () => {
  it.each([
    ["/index.html", "main"],
    ["/index.html?view=calendar", "calendar"],
    ["/index.html?view=unknown", "main"],
  ])("at %s shows the app name in the %s view", (url, view) => {
    window.history.replaceState(null, "", url);
    const { container } = render(App);
    expect(screen.getByRole("heading").textContent).toBe("Zentik Time Tracker");
    const root = container.querySelector("main.app");
    expect(root?.getAttribute("data-view")).toBe(view);
    expect(root?.getAttribute("data-os")).toBe("linux");
  });
});
