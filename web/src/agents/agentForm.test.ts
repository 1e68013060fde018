import { describe, expect, it } from "vitest";

import type { Agent } from "../api/contract";
import { agentForm, agentInput, newAgentForm } from "./agentForm";

const filled = { ...newAgentForm(), name: " Planner ", model: " opus " };

describe("agentInput", () => {
  it("reads max iterations from the start of its text, clamped, 10 when none can be read", () => {
    const sent = (maxIterations: string) => {
      const result = agentInput({ ...filled, maxIterations });
      return "input" in result ? result.input.maxIterations : result.error;
    };
    expect(["abc", "250", "0", "-5", "42.9", " 7x", ""].map(sent)).toEqual([
      10, 100, 1, 1, 42, 7, 10,
    ]);
  });

  it("stops at the first missing field, then at a temperature outside 0 to 2", () => {
    const error = (form: Partial<typeof filled>) => {
      const result = agentInput({ ...filled, ...form });
      return "error" in result ? result.error : null;
    };
    expect(error({ name: "  ", model: "" })).toBe("Name is required");
    expect(error({ model: " " })).toBe("Model is required");
    for (const temperature of ["2.5", "-0.1", "warm"])
      expect(error({ temperature })).toBe("Temperature must be between 0 and 2");
    expect(error({ temperature: " 2 " })).toBeNull();
  });

  it("sends the trimmed texts, the prompt as typed and no temperature when it is empty", () => {
    const result = agentInput({ ...filled, role: " coder ", systemPrompt: "  Be brief  " });
    expect(result).toEqual({
      input: {
        name: "Planner",
        provider: "claude",
        model: "opus",
        effort: null,
        role: "coder",
        systemPrompt: "  Be brief  ",
        maxIterations: 10,
        temperature: null,
      },
    });
  });

  it("keeps a role it does not offer, as loaded", () => {
    const agent = {
      name: "Founder",
      provider: "codex",
      model: "gpt",
      effort: "high",
      role: "cofounder-agent",
      systemPrompt: "",
      maxIterations: 16,
      temperature: 0.1,
    } as Agent;
    const form = agentForm(agent);
    expect(form.maxIterations).toBe("16");
    expect(form.temperature).toBe("0.1");
    expect(agentInput(form)).toMatchObject({
      input: { role: "cofounder-agent", temperature: 0.1 },
    });
  });
});
