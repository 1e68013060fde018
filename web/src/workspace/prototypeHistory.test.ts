import { describe, expect, it } from "vitest";

import {
  canGoBack,
  canGoForward,
  currentEntry,
  frameLoaded,
  goBack,
  goForward,
  goHome,
  pageLabel,
  reload,
  startHistory,
} from "./prototypeHistory";

const start = "vorlik-preview://localhost/artifact/p/site/";
const about = `${start}about.html`;
const team = `${start}team.html`;

describe("prototype history", () => {
  it("a new link after Back drops the forward entry", () => {
    let h = frameLoaded(startHistory(start), start);
    h = frameLoaded(h, about);
    expect(h.entries).toEqual([start, about]);
    h = goBack(h);
    expect(currentEntry(h)).toBe(start);
    h = frameLoaded(h, start);
    expect(canGoForward(h)).toBe(true);
    h = frameLoaded(h, team);
    expect(h.entries).toEqual([start, team]);
    expect(canGoForward(h)).toBe(false);
    expect(canGoBack(h)).toBe(true);
  });

  it("acknowledges its own loads and ignores loads it cannot read", () => {
    let h = frameLoaded(frameLoaded(startHistory(start), about), team);
    h = goBack(h);
    h = frameLoaded(h, about);
    h = frameLoaded(h, null);
    h = frameLoaded(h, "about:blank");
    expect(h).toEqual({ entries: [start, about, team], position: 1, own: false });
    h = frameLoaded(goForward(h), team);
    expect(h.position).toBe(2);
    h = frameLoaded(reload(h), team);
    expect(h.entries).toHaveLength(3);
    h = goHome(h);
    expect(h.entries).toEqual([start, about, team, start]);
    h = frameLoaded(h, start);
    expect(frameLoaded(goHome(h), start).entries).toHaveLength(4);
  });

  it.each([
    [start, "index.html"],
    [`${start}?x=1`, "index.html"],
    [`${start}docs/a%20b.html#top`, "docs/a b.html"],
    [`${start}bad%zz.html`, "bad%zz.html"],
  ])("labels %s as %s", (address, label) => expect(pageLabel(address, start, null)).toBe(label));
});
