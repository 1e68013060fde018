export type RoleSurface = "chat" | "build" | "product-design" | "founder";

export interface Role {
  id: string;
  name: string;
  surface: RoleSurface;
  description: string;
}

const role = (id: string, name: string, surface: RoleSurface, description: string): Role => ({
  id,
  name,
  surface,
  description,
});

export const roles: readonly Role[] = [
  role(
    "assistant",
    "Assistant",
    "chat",
    "General-purpose chat: talking, brainstorming, and answering questions — with full repo and web tools on hand.",
  ),
  role("coder", "Coder", "build", "Implements, fixes, refactors, and tests code."),
  role(
    "planner",
    "Planner",
    "build",
    "Explores the code and produces a concrete implementation plan.",
  ),
  role(
    "heavy-planner",
    "Heavy Planner",
    "build",
    "Exhaustive planning: architecture fit, blast radius, edge cases, and guarded steps a smaller model can execute.",
  ),
  role("reviewer", "Reviewer", "build", "Reviews changes for correctness, security, and risk."),
  role(
    "product-specialist",
    "Product Specialist",
    "product-design",
    "Turns goals into specs, user stories, and acceptance criteria.",
  ),
  role(
    "distributed-systems-architect",
    "System Architect",
    "build",
    "Designs scalable, reliable, distributed architectures.",
  ),
  role(
    "ui-designer",
    "Product/UI Designer",
    "product-design",
    "Drafts high-fidelity, multi-page HTML/CSS prototypes — the layout and token reference for implementation.",
  ),
  role("cofounder-agent", "Co-founder", "founder", "Talks it through and brings in specialists"),
  role(
    "idea-intake-agent",
    "Idea Intake Agent",
    "founder",
    "Turns raw founder input into a structured Idea Brief with explicit assumptions and unknowns.",
  ),
  role(
    "problem-framing-agent",
    "Problem Framing Agent",
    "founder",
    "Defines a narrow, testable problem independently of the proposed product.",
  ),
  role(
    "icp-agent",
    "ICP Agent",
    "founder",
    "Selects and scores the first narrow, reachable customer segment.",
  ),
  role(
    "customer-pain-agent",
    "Customer Pain Agent",
    "founder",
    "Finds and scores behavioral evidence of frequent, urgent customer pain.",
  ),
  role(
    "competitor-agent",
    "Competitor Agent",
    "founder",
    "Maps direct, indirect, substitute, and manual-workaround competition.",
  ),
  role(
    "validation-agent",
    "Validation Agent",
    "founder",
    "Ranks risky assumptions and designs thresholded tests before build.",
  ),
  role(
    "mvp-scope-agent",
    "MVP Scope Agent",
    "founder",
    "Defines the smallest evidence-linked scope for the next learning milestone.",
  ),
  role(
    "build-readiness-agent",
    "Build Readiness Agent",
    "founder",
    "Returns an evidence-based Build, Validate more, Pivot, or Kill verdict.",
  ),
  role(
    "customer-discovery-agent",
    "Customer Discovery Agent",
    "founder",
    "Designs unbiased interviews that test the riskiest customer assumptions.",
  ),
  role(
    "lead-finder-agent",
    "Lead Finder Agent",
    "founder",
    "Builds a qualified, reachable lead list for discovery and validation.",
  ),
  role(
    "interview-analysis-agent",
    "Interview Analysis Agent",
    "founder",
    "Turns transcripts into evidence, patterns, and assumption decisions.",
  ),
  role(
    "market-research-agent",
    "Market Research Agent",
    "founder",
    "Produces cited market structure, sizing, trend, and category evidence.",
  ),
  role(
    "positioning-agent",
    "Positioning Agent",
    "founder",
    "Defines the differentiated frame, category, value, and proof for the target buyer.",
  ),
  role(
    "business-model-agent",
    "Business Model Agent",
    "founder",
    "Designs pricing, revenue, cost, and unit-economics hypotheses.",
  ),
  role(
    "gtm-agent",
    "GTM Agent",
    "founder",
    "Defines the first repeatable acquisition motion and channel tests.",
  ),
  role(
    "landing-page-agent",
    "Landing Page Agent",
    "founder",
    "Creates an evidence-aligned landing page specification for demand tests.",
  ),
  role(
    "outreach-agent",
    "Outreach Agent",
    "founder",
    "Creates targeted outreach sequences for interviews and validation.",
  ),
  role(
    "experiment-design-agent",
    "Experiment Design Agent",
    "founder",
    "Turns assumptions into thresholded, decision-ready experiments.",
  ),
  role(
    "prd-agent",
    "PRD Agent",
    "founder",
    "Turns validated scope into an implementation-ready product requirements document.",
  ),
  role(
    "ux-flow-agent",
    "UX Flow Agent",
    "founder",
    "Maps the critical end-to-end user flow and interaction states.",
  ),
  role(
    "technical-feasibility-agent",
    "Technical Feasibility Agent",
    "founder",
    "Assesses architecture, dependencies, delivery risk, and feasibility.",
  ),
  role(
    "risk-agent",
    "Risk Agent",
    "founder",
    "Maintains the venture risk register and mitigation priorities.",
  ),
  role(
    "investor-narrative-agent",
    "Investor Narrative Agent",
    "founder",
    "Synthesizes evidence into an honest, decision-oriented investor narrative.",
  ),
];

export const buildRoles = roles.filter((r) => r.surface === "build");
const founderRoleIds = new Set(roles.filter((r) => r.surface === "founder").map((r) => r.id));

export const isFounderRole = (id: string) => founderRoleIds.has(id);

// A role id the table does not know reads as itself.
export const roleName = (id: string) => roles.find((r) => r.id === id)?.name ?? id;

export interface Persona {
  id: string;
  name: string;
  description: string;
}

export const personas: readonly Persona[] = [
  {
    id: "auto",
    name: "Auto",
    description: "Route each message to the right persona automatically.",
  },
  {
    id: "specialist",
    name: "Specialist",
    description: "Product Specialist answers: specs, scope, build prompts.",
  },
  {
    id: "designer",
    name: "Designer",
    description: "Product/UI Designer answers: HTML/CSS prototypes.",
  },
];

export const personaName = (id: string) => personas.find((p) => p.id === id)?.name ?? "Auto";
