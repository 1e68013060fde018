import { expect, it } from "vitest";

import { panelWidthAt } from "./PanelResizeHandle";

it("follows the pointer between 335 px and three quarters of the row", () => {
  expect(panelWidthAt(1000, 1600, 1600)).toBe(600);
  expect(panelWidthAt(0, 1600, 1600)).toBe(1200);
  expect(panelWidthAt(1590, 1600, 1600)).toBe(335);
});
