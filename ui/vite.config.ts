/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served by the program itself from its own scheme, so every file lives at a
// fixed absolute path and the whole front end is one script and one stylesheet.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        // Characters outside ASCII are written as escapes, so that the script stays a Latin-1
        // text, which the web engine holds and reads at one byte per character.
        charset: "ascii",
        // The one stylesheet carries the script's name, as the document expects.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
