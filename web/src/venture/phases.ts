import type { VentureState } from "../api/contract";

export type Act = "Understand" | "Validate" | "Decide & Build";
export type Slot = Exclude<
  keyof VentureState,
  "projectId" | "currentPhase" | "createdAt" | "updatedAt"
>;

export interface Phase {
  index: number;
  name: string;
  question: string;
  act: Act;
  slots: readonly Slot[];
}

export const phases: readonly Phase[] = [
  {
    index: 0,
    name: "Context setup",
    question: "What are we working with?",
    act: "Understand",
    slots: [],
  },
  {
    index: 1,
    name: "Raw idea capture",
    question: "What's the idea?",
    act: "Understand",
    slots: ["ideaBrief"],
  },
  {
    index: 2,
    name: "Problem & customer",
    question: "Who has this problem?",
    act: "Understand",
    slots: ["problemFrame", "icp"],
  },
  {
    index: 3,
    name: "Market & landscape",
    question: "What's already out there?",
    act: "Understand",
    slots: ["marketMemo", "competitorMap"],
  },
  {
    index: 4,
    name: "Validation design",
    question: "How will we test it?",
    act: "Validate",
    slots: ["validationRoadmap"],
  },
  {
    index: 5,
    name: "Validation execution",
    question: "What did we learn?",
    act: "Validate",
    slots: [],
  },
  {
    index: 6,
    name: "Strategy formation",
    question: "How would this win?",
    act: "Decide & Build",
    slots: ["strategyMemo"],
  },
  {
    index: 7,
    name: "Build preparation",
    question: "What do we build first?",
    act: "Decide & Build",
    slots: ["mvpScope", "prd", "uxFlow", "feasibilityMemo"],
  },
  {
    index: 8,
    name: "Build gate",
    question: "Build it — or not?",
    act: "Decide & Build",
    slots: [],
  },
];

export const acts: readonly { act: Act; intro: string }[] = [
  {
    act: "Understand",
    intro:
      "This is where you get clear on the idea, who actually has the problem, and what people already use instead. You'll know you're through it when you can say — in plain words — who it's for and why today's alternatives fall short.",
  },
  {
    act: "Validate",
    intro:
      "Now you decide what would prove the idea right or wrong, then go get that signal from real people and small tests. You're done when evidence, not opinion, backs or breaks your riskiest assumptions.",
  },
  {
    act: "Decide & Build",
    intro:
      "Here you turn what you've learned into a sharp plan and scope the smallest first build worth making. You're done when you can honestly commit to building, keep testing, pivot, or stop — and know exactly why.",
  },
];

// An act begins at its lowest phase.
export const actStart = (act: Act) =>
  Math.min(...phases.filter((p) => p.act === act).map((p) => p.index));

export const phaseAt = (index: number): Phase | undefined => phases.find((p) => p.index === index);

// A phase the table does not know stands as its number.
export const questionOf = (index: number) => phaseAt(index)?.question ?? `Phase ${index}`;

export const gateReviewPrompt = (index: number) =>
  `Give me an honest checkpoint on '${questionOf(index)}'. What do we know, what's still shaky, and what would you do? The final call is mine.`;

export const workPrompt = (index: number) =>
  `Let's work on: ${questionOf(index)}. What's the most useful thing to do here right now?`;
