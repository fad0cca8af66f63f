import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { svelteTesting } from "@testing-library/svelte/vite";

export default defineConfig({
  plugins: [svelte(), svelteTesting()],
  build: { outDir: "dist", emptyOutDir: true },
  // Component tests render whole windows in jsdom; on a shared, busy machine
  // that can take longer than the default 5 s.
  test: { environment: "jsdom", include: ["src/**/*.test.ts"], testTimeout: 15000 },
});
