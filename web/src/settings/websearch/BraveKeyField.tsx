import { KeyRound } from "lucide-react";
import { useState } from "react";

import { Button } from "../../ui/button";
import { Input } from "../../ui/field";
import type { SectionPartProps } from "./useWebSearchUpdate";

export function BraveKeyField({ config, update }: SectionPartProps) {
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    if (await update.send({ braveApiKey: key.trim() }, "Brave API key saved")) setKey("");
    setSaving(false);
  };
  return (
    <section className="flex flex-col gap-1.5">
      <label
        htmlFor="websearch-brave-key"
        className="flex items-center gap-1.5 text-xs font-medium"
      >
        <KeyRound className="size-3.5 text-muted-foreground" /> Brave Search API key
      </label>
      <div className="flex items-center gap-2">
        <Input
          id="websearch-brave-key"
          type="password"
          autoComplete="off"
          spellCheck={false}
          className="font-mono"
          value={key}
          placeholder={
            config.braveApiKeySet ? "configured — enter a new key to replace" : "not set"
          }
          onChange={(event) => setKey(event.target.value)}
        />
        <Button
          variant="outline"
          disabled={key.trim() === "" || update.busy}
          onClick={() => void save()}
        >
          {saving ? "Saving…" : "Save"}
        </Button>
        {config.braveApiKeySet ? (
          <Button
            variant="ghost"
            disabled={update.busy}
            onClick={() => void update.send({ braveApiKey: null }, "Brave API key removed")}
          >
            Remove
          </Button>
        ) : null}
      </div>
    </section>
  );
}
