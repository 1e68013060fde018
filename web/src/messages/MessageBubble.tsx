import { Copy, FileText } from "lucide-react";
import { memo, useMemo, useState } from "react";

import type { Message } from "../api/contract";
import { readAttachments } from "../composer/attachments";
import { sizeText } from "../composer/fileKinds";
import { Markdown } from "./Markdown";
import { plainBlocks } from "./textBlocks";

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      aria-label="Copy"
      className="text-xs text-muted-foreground hover:text-foreground"
      onClick={() => {
        void navigator.clipboard?.writeText(text);
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      }}
    >
      {copied ? "✓" : <Copy className="size-3.5" />}
    </button>
  );
}

function UserMessage({ content }: { content: string }) {
  const { text, chips } = readAttachments(content);
  return (
    <div className="ml-auto flex max-w-[85%] flex-col items-end gap-1" data-testid="user-message">
      <div className="max-w-full rounded-2xl bg-intent-soft px-3 py-2 text-sm [overflow-wrap:anywhere] whitespace-pre-wrap">
        {text}
      </div>
      {chips.length > 0 ? (
        <div className="flex flex-wrap justify-end gap-1">
          {chips.map((chip, i) => (
            <span
              key={i}
              className="flex items-center gap-1 rounded-md border px-1.5 py-0.5 text-xs"
            >
              <FileText className="size-3" />
              {chip.name}
              {chip.size !== null ? ` (${sizeText(chip.size)})` : null}
            </span>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function AssistantText({ text, testId }: { text: string; testId: string }) {
  return (
    <div className="flex flex-col gap-1" data-testid={testId}>
      <Markdown text={text} deferred />
      <div>
        <CopyButton text={text} />
      </div>
    </div>
  );
}

export const MessageBubble = memo(function MessageBubble({ message }: { message: Message }) {
  if (message.role === "user") return <UserMessage content={message.content} />;
  return <AssistantText text={message.content} testId="assistant-message" />;
});

// What a run wrote before the user stopped it, kept as it stood.
export const StoppedReply = memo(function StoppedReply({ text }: { text: string }) {
  return <AssistantText text={text} testId="stopped-reply" />;
});

const StreamedBlock = memo(function StreamedBlock({ text }: { text: string }) {
  return <div className="kpw-block">{text}</div>;
});

// The text a step streams is drawn plain, in blocks of which only the last grows, so each
// snapshot lays out what it added; it becomes markdown once the stored reply arrives.
export function StreamingMessage({ text }: { text: string }) {
  // Every snapshot brings the whole text again, the same once it stopped growing.
  const blocks = useMemo(() => plainBlocks(text, 2_000), [text]);
  return (
    <div
      className="text-sm [overflow-wrap:anywhere] whitespace-pre-wrap"
      aria-busy="true"
      data-testid="streaming-message"
    >
      {blocks.map((block, i) => (
        <StreamedBlock key={i} text={block} />
      ))}
    </div>
  );
}
