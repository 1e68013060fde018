import { useEffect, useRef, useState, type ReactNode } from "react";

import { withAttachments } from "./attachments";
import { AttachFilesButton } from "./AttachFilesButton";
import { SuggestedStep, type NextStep } from "./SuggestedStep";
import { SendButton } from "./SendButton";
import { StagedFiles } from "./StagedFiles";
import { attachmentsFallback, uploadStaged } from "./uploadStaged";
import { useStagedFiles } from "./useStagedFiles";

const maxHeight = 180;

export interface ComposerProps {
  threadId: string;
  placeholder: string;
  inProgress: boolean;
  chatReady: boolean;
  onSend: (text: string) => Promise<void>;
  onStop: () => void;
  // The run settings controls of the thread, given the composer's attach buttons to place.
  controls?: (slot: ReactNode) => ReactNode;
  // The thread's attached project artifacts and the menu that attaches them.
  artifacts?: { chips: ReactNode; menu: ReactNode } | null;
  // Shown above the text box (the first-message note).
  notice?: ReactNode;
  // Set only for a founder thread that holds nothing yet.
  suggestion?: NextStep | null;
  // A text to put into the box once (a build prompt the thread was started with).
  prefill?: string | null;
  onPrefillUsed?: () => void;
}

const messageOf = (error: unknown) =>
  error instanceof Error && error.message ? error.message : attachmentsFallback;

export function Composer({
  threadId,
  placeholder,
  inProgress,
  chatReady,
  onSend,
  onStop,
  controls = (slot) => slot,
  artifacts,
  notice,
  suggestion,
  prefill = null,
  onPrefillUsed,
}: ComposerProps) {
  const [text, setText] = useState("");
  const [taken, setTaken] = useState<string | null>(null);
  if (prefill !== taken) {
    setTaken(prefill);
    if (prefill !== null) setText(prefill);
  }
  useEffect(() => {
    if (prefill !== null) onPrefillUsed?.();
  }, [prefill, onPrefillUsed]);
  const box = useRef<HTMLTextAreaElement>(null);
  const staged = useStagedFiles();
  const canSend = chatReady && !inProgress && !staged.uploading && text.trim() !== "";

  const resize = () => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, maxHeight)}px`;
  };

  async function send() {
    const typed = text.trim();
    if (!typed || inProgress || staged.uploading) return;
    staged.setErrors([]);
    let prompt = typed;
    if (staged.files.length > 0) {
      staged.setUploading(true);
      try {
        prompt = withAttachments(typed, await uploadStaged(threadId, staged.files));
      } catch (error) {
        staged.setErrors([messageOf(error)]);
        staged.setUploading(false);
        return;
      }
    }
    setText("");
    box.current?.focus();
    try {
      await onSend(prompt);
      // The staged files stay until the message is admitted, so a refused send loses nothing.
      staged.clear();
    } catch (error) {
      setText(typed);
      staged.setErrors([messageOf(error)]);
    } finally {
      staged.setUploading(false);
    }
  }

  return (
    <div className="mx-auto w-full max-w-3xl px-4 pb-4">
      <div className="kpw-card-lift rounded-2xl border bg-card">
        {artifacts?.chips}
        <StagedFiles
          files={staged.files}
          errors={staged.errors}
          busy={staged.uploading}
          onRemove={staged.remove}
        />
        {notice}
        {suggestion && text === "" ? (
          <SuggestedStep
            step={suggestion}
            onUse={(prefill) => {
              setText(prefill);
              box.current?.focus();
              requestAnimationFrame(resize);
            }}
          />
        ) : null}
        <textarea
          ref={box}
          rows={1}
          value={text}
          placeholder={placeholder}
          autoComplete="off"
          data-1p-ignore
          data-lpignore="true"
          aria-label="Message"
          className="block max-h-[180px] w-full resize-none bg-transparent px-3 pt-3 text-sm outline-none"
          onChange={(e) => {
            setText(e.target.value);
            resize();
          }}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
            e.preventDefault();
            if (canSend) void send();
          }}
        />
        <div className="flex flex-wrap items-center gap-1 px-2 pb-2">
          {controls(
            <>
              <AttachFilesButton
                onChoose={(e) => void staged.choose(e, staged.uploading || inProgress)}
              />
              {artifacts?.menu}
            </>,
          )}
          <span className="ml-auto" />
          <SendButton
            ready={chatReady}
            running={inProgress}
            canSend={canSend}
            onSend={() => void send()}
            onStop={onStop}
          />
        </div>
      </div>
    </div>
  );
}
