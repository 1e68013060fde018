import { describe, expect, it } from "vitest";

import type { GateScorecard, PhaseGate } from "../api/contract";
import {
  decisionFrom,
  disagreement,
  latestGates,
  phaseStatus,
  recommendationText,
  scorecardOpens,
} from "./journey";

const gate = (over: Partial<PhaseGate>): PhaseGate => ({
  id: "g",
  projectId: "p",
  phase: 0,
  verdict: "advance",
  targetPhase: null,
  rationale: "why",
  recommendation: "",
  evidenceSnapshot: { assumptions: [], evidence: [] },
  decidedAt: "2026-01-01T00:00:00.000Z",
  ...over,
});

const scorecard = (over: Partial<GateScorecard>): GateScorecard => ({
  recommendation: "advance",
  targetPhase: null,
  summary: "We know enough.",
  evidenceFor: [],
  evidenceAgainst: [],
  openRisks: [],
  ...over,
});

describe("phase status", () => {
  it("after a loop-back from 4 to 2, earlier phases are done and phase 2 is looped, not current", () => {
    const latest = latestGates([gate({ phase: 4, verdict: "loop_back", targetPhase: 2 })]);
    expect([0, 1, 2, 3].map((p) => phaseStatus(p, 2, latest))).toEqual([
      "done",
      "done",
      "looped",
      "upcoming",
    ]);
  });

  it("reads only each phase's newest decision", () => {
    const latest = latestGates([
      gate({ phase: 3, verdict: "advance" }),
      gate({ phase: 3, verdict: "loop_back", targetPhase: 1 }),
    ]);
    expect(phaseStatus(1, 1, latest)).toBe("current");
  });
});

describe("checkpoint from a scorecard", () => {
  it.each([
    [8, scorecard({ recommendation: "advance" }), "build", 0],
    [8, scorecard({ recommendation: "validate" }), "validate", 0],
    [3, scorecard({ recommendation: "loop_back" }), "loop_back", 0],
    [3, scorecard({ recommendation: "loop_back", targetPhase: 2 }), "loop_back", 2],
    [3, scorecard({ recommendation: "ship it" }), "advance", 0],
  ] as const)("at phase %i opens with the offered verdict", (phase, card, verdict, target) => {
    expect(decisionFrom(phase, card)).toEqual({ verdict, target, rationale: card.summary });
  });

  it("sends the recommended verdict's label and the trimmed summary", () => {
    expect(recommendationText(scorecard({ summary: "  Strong pull.  " }))).toBe(
      "Keep going — Strong pull.",
    );
    expect(recommendationText(scorecard({ recommendation: "kill", summary: " " }))).toBe(
      "Stop this idea",
    );
    expect(recommendationText(null)).toBe("");
  });

  it("opens a scorecard once, never a dismissed one, and again once it changes", () => {
    const card = scorecard({});
    const text = JSON.stringify(card);
    expect(scorecardOpens(card, false, null, undefined)).toBe(true);
    expect(scorecardOpens(card, true, null, undefined)).toBe(false);
    expect(scorecardOpens(card, false, text, undefined)).toBe(false);
    expect(scorecardOpens(card, false, null, text)).toBe(false);
    expect(scorecardOpens({ ...card, openRisks: ["x"] }, false, text, text)).toBe(true);
    expect(scorecardOpens(null, false, null, undefined)).toBe(false);
  });
});

describe("disagreement", () => {
  it("names the co-founder's verdict when it differs from the chosen one", () => {
    expect(
      disagreement(gate({ verdict: "pivot", recommendation: "Keep going — the signal is there" })),
    ).toEqual({ chosen: "Change direction", suggested: "Keep going" });
    expect(disagreement(gate({ verdict: "advance", recommendation: "Keep going" }))).toBeNull();
    expect(disagreement(gate({ verdict: "kill", recommendation: "Honestly unsure" }))).toBeNull();
  });
});
