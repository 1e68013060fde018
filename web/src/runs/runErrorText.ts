import type { ProviderKind } from "../api/records";
import { providerInfo } from "../runSettings/providers";

export interface RunErrorView {
  text: string;
  // The provider whose card in Settings can mend the failure, when Settings can.
  provider: ProviderKind | null;
}

const providers = Object.entries(providerInfo) as [ProviderKind, { label: string }][];
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const labels = providers.map(([, info]) => escape(info.label)).join("|");
const notConfigured = new RegExp(`^(${labels}) is not configured\\. `);
const statusReply = new RegExp(`^(${labels}) (\\d{3})( [^:\\n]*)?: ([\\s\\S]*)$`);
const refusedStatus = new Set(["401", "403"]);
const otherThread = /\(thread ([A-Za-z0-9_-]+)\)/;

const providerNamed = (label: string) => providers.find(([, info]) => info.label === label)![0];

// The message a provider's error body carries: OpenAI's, Anthropic's and most others nest it
// under `error`, some give it at the top.
function bodyMessage(body: string): string | null {
  try {
    const value: unknown = JSON.parse(body);
    const pick = (v: unknown): string | null => {
      if (typeof v === "string") return v;
      if (typeof v !== "object" || v === null) return null;
      const record = v as Record<string, unknown>;
      return pick(record.error) ?? pick(record.message) ?? pick(record.detail);
    };
    return pick(value);
  } catch {
    return null;
  }
}

const oneLine = (text: string) => text.replace(/\s+/g, " ").trim();

// How a run's failure is shown: another thread named by its title, a provider's error reply as
// one line with the provider's own message, and whether Settings can mend it.
export function readRunError(
  message: string,
  titleOf: (threadId: string) => string | undefined,
): RunErrorView {
  const thread = otherThread.exec(message);
  if (thread) {
    const title = titleOf(thread[1]);
    const text = title ? message.replace(thread[0], `(thread “${title}”)`) : message;
    return { text, provider: null };
  }
  const unset = notConfigured.exec(message);
  if (unset) return { text: message, provider: providerNamed(unset[1]) };
  const reply = statusReply.exec(message);
  return {
    text: errorLine(message),
    provider: reply && refusedStatus.has(reply[2]) ? providerNamed(reply[1]) : null,
  };
}

// A provider's error reply as one line with the provider's own message; other texts as they are.
export function errorLine(message: string): string {
  const reply = statusReply.exec(message);
  if (!reply) return message;
  const [, label, status, reason = "", body] = reply;
  const said = bodyMessage(body);
  return said === null ? message : oneLine(`${label} ${status}${reason}: ${said}`);
}
