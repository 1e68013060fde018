import { useQueryClient } from "@tanstack/react-query";
import { KeyRound } from "lucide-react";
import { useRef, useState } from "react";
import { toast } from "sonner";

import { changes, errorText } from "../../api/changes";
import type { ProviderConfigView, ProviderKind } from "../../api/records";
import { Button } from "../../ui/button";
import { Input } from "../../ui/field";
import { fieldState, savePatch, type ProviderField } from "./providerFields";

// One provider setting: its input, Save and, when a value is stored, Remove. Every change is
// sent at once; the command owns validation and storage.
export function ProviderFieldRow({
  provider,
  providerLabel,
  field,
  config,
  found,
  locked,
}: {
  provider: ProviderKind;
  providerLabel: string;
  field: ProviderField;
  config: ProviderConfigView;
  // Whether the provider's check found what the field points at.
  found: boolean;
  locked: boolean;
}) {
  const cache = useQueryClient();
  const input = useRef<HTMLInputElement>(null);
  const state = fieldState(config, field, found);
  const [text, setText] = useState(state.current);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // What the user is typing is theirs: a stored value arriving meanwhile does not replace it.
  const [focused, setFocused] = useState(false);
  const typing = () => input.current !== null && document.activeElement === input.current;
  // The input follows the stored state whenever it changes underneath the typed text.
  const [shown, setShown] = useState({ stored: state.stored, current: state.current });
  if (shown.stored !== state.stored || shown.current !== state.current) {
    setShown({ stored: state.stored, current: state.current });
    if (!focused) setText(state.current);
  }

  const send = async (patch: Record<string, string | null>, success: string, inline: boolean) => {
    setBusy(true);
    try {
      const view = await changes(cache).updateProviderConfig(patch);
      // A saved key leaves the page at once, even when a stored key is replaced by another.
      if (!typing()) setText(fieldState(view, field).current);
      setError(null);
      toast.success(success);
    } catch (failure) {
      const message = errorText(failure, "Could not save the setting");
      if (inline) setError(message);
      toast.error(message);
    } finally {
      setBusy(false);
    }
  };

  const patch = savePatch(field, text);
  const id = `provider-${provider}-${field.key}`;
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="flex items-center gap-1.5 text-xs font-medium">
        <KeyRound className="size-3.5 text-muted-foreground" /> {field.label}
      </label>
      <div className="flex items-center gap-2">
        <Input
          ref={input}
          id={id}
          type={field.secret ? "password" : "text"}
          autoComplete="off"
          spellCheck={false}
          value={text}
          placeholder={state.placeholder}
          disabled={locked}
          aria-invalid={error !== null}
          className={`font-mono ${error !== null ? "border-destructive" : ""}`}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          onChange={(event) => {
            setText(event.target.value);
            setError(null);
          }}
        />
        <Button
          variant="outline"
          disabled={locked || busy || patch === null}
          onClick={() => {
            // The field as it stands now: keys typed just before the press count.
            const now = savePatch(field, input.current?.value ?? text);
            if (now) void send(now, `${providerLabel} configuration saved`, true);
          }}
        >
          {busy ? "Saving…" : "Save"}
        </Button>
        {state.stored ? (
          <Button
            variant="ghost"
            disabled={locked || busy}
            onClick={() =>
              void send(
                { [field.key]: null },
                `${providerLabel} ${field.secret ? "key removed" : "value reset"}`,
                false,
              )
            }
          >
            Remove
          </Button>
        ) : null}
      </div>
      {error !== null ? (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      ) : null}
    </div>
  );
}
